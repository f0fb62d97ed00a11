// The headless notebook view of one album: the view's state, and new
// contents entries and pictures put straight into the album's containers,
// as a view that shows those containers does. Hosts without a window of
// their own (the album command, tests, batch tools) use it.
#pragma once

#include "albumengine/export.h"
#include "platform/notebook/notebook.h"

class TAlbum;

class ALBUM_API TAlbumView : public NOTEBOOK {
public:
    // The album shown; addThing finds its containers through it. The host
    // sets it right after constructing the album.
    void setAlbum(TAlbum* album) { album_ = album; }
    TAlbum* getAlbum() const { return album_; }

    // A contents entry goes into the album's contents at its tab's place
    // (the place of its tab in the album's tabs); a picture goes at the end
    // of the current tab's pictures and is owned by that tab. Without an
    // album, or when the album has no such container (or no current tab),
    // nothing happens and the album keeps the thing itself. An entry
    // already in the contents is not added twice; a picture is taken to be
    // new (looking it up would cost a walk of the tab per picture).
    void addThing(WNDTHING* thing) override;

protected:
    TAlbum* album_ = nullptr;
};
