// The notebook view the album talks to. This base keeps the state a real
// view would show (tabs, the tab in front, the selected tab, the current and
// selected picture) so that a host or a test can read it, and takes removed
// things out of their containers. A host gives the album another view (a
// window, a browser page) by subclassing; the album makes the same calls in
// the same order whatever the view is.
#pragma once

#include "albumengine/export.h"
#include "platform/system/winapi.h"

class CAN;
class TItem;
class TTab;
class TPrinter;
class WNDTHING;

class ALBUM_API NOTEBOOK {
public:
    NOTEBOOK();
    virtual ~NOTEBOOK();

    // The thing the user acts on: the one removeThing takes out. The album
    // names the picture or contents entry it removes right before
    // removeThing, over whatever the host named, so the view never takes
    // out another; removeThing clears it again. With no target, or a target
    // that is not in the container, removeThing leaves the container as it
    // is, and the album then takes the thing out itself. Whatever the host
    // does, a destroyed thing is never left in a container.
    void setTarget(WNDTHING* thing) { target_ = thing; }
    WNDTHING* getTarget() const { return target_; }

    virtual void reset();
    virtual void addTab(TTab* tab, int quiet);
    virtual void showTab(TTab* tab);
    virtual void selectTab(TTab* tab, int flag);
    // The tabs afresh, after one was taken out: the shown and selected tab,
    // the current and selected picture and the target are forgotten when
    // they are, or lie on, a tab no longer among them. A view that overrides
    // it calls this one too, or its state may point at destroyed things.
    virtual void setTabs(CAN* tabs);
    // A new contents entry or picture. This view knows no containers of the
    // album, so it places nothing and the album keeps the thing itself; a
    // view that shows the album's containers puts it there (TAlbumView).
    virtual void addThing(WNDTHING* thing);
    // Takes the target out of `container` (kind 0: a contents entry, whose
    // tab's pictures are `pictures`; 1: a picture) and out of view: the
    // current and selected picture are forgotten when they are the target
    // or lie in `pictures`, the shown and selected tab when they are the
    // removed category. When no picture could be identified (kind 1 without
    // a target in the container) the current and selected picture are
    // forgotten, since either may be the one going. The target is cleared
    // afterwards.
    virtual void removeThing(CAN* container, int kind, CAN* pictures);
    virtual void setCurrentItem(TItem* item);
    virtual void selectItem(TItem* item);
    static constexpr int kDefaultPageCapacity = 12;
    // How many pictures fit on one printed page; at least 1.
    virtual int pageCapacity(CAN* pictures, int ppiX, int ppiY, HDC dc);
    // The capacity pageCapacity answers until the page layout computes it
    // from paper and resolution (default 12; below 1 counts as 1).
    void setPageCapacity(int capacity);
    // A layout the host chose instead of the one reckoned from the paper:
    // `columns` × `rows` pictures a page, or `pictures` a page in as many
    // columns as suit them. Values below 1 give the reckoned layout back.
    void setPageGrid(int columns, int rows);
    void setPicturesPerPage(int pictures);
    // Draws the frame of one category page: heading, foot line and the
    // page's place in the category.
    virtual void printPage(TPrinter* printer, int remaining, int page, int total,
                           const char* heading, const char* footLine);

    // What the view shows.
    CAN* getTabs() const { return tabs_; }
    TTab* getShownTab() const { return shownTab_; }
    TTab* getSelectedTab() const { return selectedTab_; }
    TItem* getCurrentItem() const { return currentItem_; }
    TItem* getSelectedItem() const { return selectedItem_; }
    int getTabCount() const { return tabCount_; }

protected:
    WNDTHING* target_ = nullptr;
    CAN* tabs_ = nullptr;
    TTab* shownTab_ = nullptr;
    TTab* selectedTab_ = nullptr;
    TItem* currentItem_ = nullptr;
    TItem* selectedItem_ = nullptr;
    int tabCount_ = 0;  // tabs announced with addTab since reset
    int pageCapacity_ = kDefaultPageCapacity;
    int pageColumns_ = 0;    // 0: the tab chooses
    int chosenColumns_ = 0;  // the host's layout; 0 columns and pictures: none
    int chosenPictures_ = 0;
};
