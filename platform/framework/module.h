// The application framework's module and plain window objects.
#pragma once

#include "platform/system/winapi.h"

class TWindow;

class TModule {
public:
    // A module that cannot set itself up (no instance, no name) reports a
    // nonzero Status.
    TModule(const char* name, HINSTANCE instance, const char* commandLine);
    virtual ~TModule();

    const char* getName() const { return name_; }
    HINSTANCE getInstance() const { return instance_; }
    // Gives `window` a window handle; returns it (null when none could be made).
    TWindow* makeWindow(TWindow* window);

    int Status = 0;

private:
    char name_[64] = {};
    HINSTANCE instance_ = 0;
};

// A plain window object: a handle, a parent and a title, nothing on screen.
class TWindow {
public:
    TWindow(TWindow* parent, const char* title, TModule* module);
    virtual ~TWindow();

    HWND HWindow = 0;
    TWindow* getParent() const { return parent_; }
    TModule* getModule() const { return module_; }
    const char* getTitle() const { return title_; }

private:
    TWindow* parent_;
    TModule* module_;
    char title_[80] = {};
};
