// A notebook view that writes down every call the album makes on it, in
// order, then lets the real headless view do its work (so its state,
// getShownTab() and the rest, is kept as usual and things are still put
// into and taken out of their containers).
//
// Each call becomes one readable entry, the operation's name and its
// arguments separated by commas:
//   "reset()"                  "addTab(Holidays,1)"     "showTab(null)"
//   "selectTab(Holidays,0)"    "setTabs(tabs)"          "addThing(Holidays)"
//   "removeThing(contents,0,can(3))"   "removeThing(can(2),1,null)"
//   "setCurrentItem(beach.jpg)"        "selectItem(null)"
//   "pageCapacity(can(25),300,300)"    "printPage(25,0,25,Holidays Images,Printed by ...)"
// A tab is shown by its name, a picture by its file name (TItem::getName),
// a contents entry by its title, null as "null". A container is "contents"
// or "tabs" when it is the album's (setAlbum) contents or group container,
// else "can(N)" with its element count at the time of the call.
// The arguments themselves are kept as well (pointers and ints), for tests
// that want to check the very object passed.
#pragma once

#include <string>
#include <vector>

#include "album/album_view.h"

class RecordingNotebook : public TAlbumView {
public:
    struct Call {
        std::string text;               // the readable entry
        std::string name;               // the operation alone, e.g. "addTab"
        std::vector<const void*> ptrs;  // pointer arguments, in order
        std::vector<int> ints;          // int arguments, in order
    };

    const std::vector<Call>& calls() const { return calls_; }
    // The readable entries, in order.
    std::vector<std::string> entries() const;
    // The entries joined by `separator`, handy in failure messages.
    std::string log(const std::string& separator = " ") const;
    // The number of calls of operation `name`.
    int count(const std::string& name) const;
    // Forgets the calls made so far (the view's state stays).
    void clearCalls() { calls_.clear(); }

    void reset() override;
    void addTab(TTab* tab, int quiet) override;
    void showTab(TTab* tab) override;
    void selectTab(TTab* tab, int flag) override;
    void setTabs(CAN* tabs) override;
    void addThing(WNDTHING* thing) override;
    void removeThing(CAN* container, int kind, CAN* pictures) override;
    void setCurrentItem(TItem* item) override;
    void selectItem(TItem* item) override;
    int pageCapacity(CAN* pictures, int ppiX, int ppiY, HDC dc) override;
    void printPage(TPrinter* printer, int remaining, int page, int total, const char* heading,
                   const char* footLine) override;

    // How a thing or a container is written in an entry.
    static std::string describe(const WNDTHING* thing);
    std::string describe(const CAN* can) const;

private:
    void record(std::string name, std::vector<std::string> args, std::vector<const void*> ptrs,
                std::vector<int> ints);
    std::vector<Call> calls_;
};
