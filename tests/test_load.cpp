// The shared library sets itself up when the system loads it, before any
// of its routines is called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/framework/module.h"

#ifndef ALBUM_SHARED_LIBRARY
#error "the build names the shared library to load"
#endif

TEST(SharedLibrary, StartsUpWhenLoaded) {
    // Kept loaded: the module object lives as long as the library.
    void* library = dlopen(ALBUM_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    auto* module = static_cast<TModule**>(dlsym(library, "libModule"));
    ASSERT_NE(module, nullptr);
    ASSERT_NE(*module, nullptr) << "LIBMAIN ran at load";
    EXPECT_EQ((*module)->Status, 0);
    EXPECT_STREQ((*module)->getName(), "ALBUM_QX");
    EXPECT_NE((*module)->getInstance(), 0u);

    auto* buffer = static_cast<char*>(dlsym(library, "textBuffer"));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0') << "no text loaded yet";

    using Wep = int (*)(int);
    auto wep = reinterpret_cast<Wep>(dlsym(library, "WEP"));
    ASSERT_NE(wep, nullptr);
    EXPECT_EQ(wep(0), 1);
    EXPECT_NE(dlsym(library, "LIBMAIN"), nullptr);
    EXPECT_NE(dlsym(library, "MERGEALBUMS"), nullptr);
    EXPECT_NE(dlsym(library, "CHANGEALBUMPATHS"), nullptr);
}
