// A host of the installed engine: sets its sinks, makes an album, saves,
// reads it back, searches it and rewrites its picture paths. Exits 0 only
// when every step answers as the public headers promise.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "album/album.h"
#include "album/album_view.h"
#include "albumengine/host.h"
#include "albumengine/version.h"
#include "batch/batch.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace {

// Each failed step adds one; main reads the count only at its end and turns any failure into exit
// status 1.
int failures = 0;

// Reports a failed step on standard error and lets the run go on, so one run can name several
// failures.
void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "host: %s\n", what);
        ++failures;
    }
}

// The meters of a merge report here, not on a terminal.
class CountingDisplay : public MeterDisplay {
public:
    void update(const TMetrDlg&) override { ++updates; }
    void closed(const TMetrDlg&) override {}
    int isCancelled() override { return 0; }
    int updates = 0;
};

// Neither index is checked here, so the caller must know that the tab and the picture exist.
std::string fileOf(const TAlbum& album, int tab, int picture) {
    auto* t = static_cast<TTab*>(album.getCurrentTabCan()->at(tab));
    auto* p = static_cast<TItem*>(t->getCan()->at(picture));
    char path[kPathCapacity] = {};
    p->getFileName(path, sizeof path);
    return path;
}

}  // namespace

int main() {
    expect(std::strcmp(ALBUM_VERSION_STRING, EXPECTED_VERSION) == 0,
           "the version header names the package's version");

    // mkdtemp writes the folder's final name over the X's, so this has to be a writable array and
    // not a pointer to a literal. Failing here returns 2, apart from the 1 of a failed step.
    char folder[] = "/tmp/albumhost-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const std::string dir = folder;
    const std::string path = dir + "/family.alb";

    setSettingsDirectory(dir);
    expect(settingsDirectory() == dir, "the settings folder is the host's");
    int boxes = 0;
    // The sink holds a reference to the local boxes, so it must be taken out again before main
    // returns.
    setMessageBoxSink([&boxes](HWND, const char*, const char*, unsigned) {
        ++boxes;
        return IDOK;
    });
    auto display = std::make_shared<CountingDisplay>();
    setMeterDisplay(display);

    {
        // The end of each block destroys its album before the next step opens the same file.
        // Locals die in reverse order, so the view, declared first, outlives the album that was
        // given its address.
        TAlbumView view;
        TAlbum album(&view, nullptr);
        view.setAlbum(&album);
        expect(album.initialize(0, 0, 0) == kAlbumNoPath, "a new album has no file yet");
        auto* beach = new TTab(0, "Beach", album.getPStrDict(), album.getPBagMngr());
        expect(album.addNewTab(beach, nullptr, 1) == 1, "a tab is added");
        album.setCurrentTab(beach);
        auto* sea = new TItem(0, "/pictures/2024/sea.jpg", "The sea", "blue water",
                              album.getPStrDict(), album.getPBagMngr());
        expect(album.addItem(0, sea, nullptr) == 1, "a picture is added");
        expect(album.save(0, path.c_str(), 0) == kAlbumOk, "the new album is saved under a name");
    }
    {
        TAlbumView view;
        TAlbum album(&view, path.c_str());
        view.setAlbum(&album);
        expect(album.initialize(0, 0, 0) == kAlbumOk, "the saved album opens");
        expect(album.getNumberImages() == 1, "it holds its one picture");
        // The null test stands before getCan, so a search without a found tab fails the step
        // instead of crashing the host.
        expect(album.findAll(0, "blue") == 1 && album.getFoundTab() != nullptr &&
                   album.getFoundTab()->getCan()->count() == 1,
               "a search finds the picture by keyword");
    }

    // The batch functions upper-case the buffers they are handed.
    int result = -1;
    // The call gets copies because it changes its buffers: path must keep its own spelling for the
    // reopening and the unlink below. Starting result at -1 makes a call that never sets it count
    // as failed.
    std::string oldFolder = "/pictures", newFolder = "/photos", albumPath = path;
    CHANGEALBUMPATHS(oldFolder.data(), newFolder.data(), albumPath.data(), 0, &result);
    expect(result == 0, "the picture paths are rewritten");
    {
        TAlbumView view;
        TAlbum album(&view, path.c_str());
        view.setAlbum(&album);
        expect(album.initialize(0, 0, 0) == kAlbumOk, "the rewritten album opens");
        // Only the leading folder changes: /pictures/2024/sea.jpg becomes /photos/2024/sea.jpg.
        // The picture count is tested first, so fileOf is not reached on an album that came back
        // empty.
        expect(album.getNumberImages() == 1 && fileOf(album, 0, 0) == "/photos/2024/sea.jpg",
               "its picture lies in the new folder");
    }

    expect(boxes == 0, "nothing went wrong enough for a message box");
    setMeterDisplay(nullptr);
    setMessageBoxSink({});
    // rmdir removes only an empty folder, so the album file has to go first.
    unlink(path.c_str());
    rmdir(folder);
    if (failures == 0)
        std::printf("host: albumengine %s works from outside\n", ALBUM_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
