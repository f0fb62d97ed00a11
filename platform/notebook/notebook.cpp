// The notebook view's state, and taking out the things the album removes.
#include "platform/notebook/notebook.h"

#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/wndthing.h"

NOTEBOOK::NOTEBOOK() = default;
NOTEBOOK::~NOTEBOOK() = default;

void NOTEBOOK::reset() {
    // The page layout outlives a reread; what the view
    // showed of the previous content does not.
    target_ = nullptr;
    tabs_ = nullptr;
    shownTab_ = nullptr;
    selectedTab_ = nullptr;
    currentItem_ = nullptr;
    selectedItem_ = nullptr;
    tabCount_ = 0;
}

void NOTEBOOK::addTab(TTab* tab, int) {
    if (tab != nullptr) ++tabCount_;
}

void NOTEBOOK::showTab(TTab* tab) {
    shownTab_ = tab;
}

void NOTEBOOK::selectTab(TTab* tab, int) {
    selectedTab_ = tab;
}

void NOTEBOOK::setTabs(CAN* tabs) {
    tabs_ = tabs;
    // The tabs are taken afresh after one was taken out, which is destroyed
    // next: nothing of a tab that is no longer among them stays in view.
    auto kept = [tabs](const TTab* tab) {
        return tab != nullptr && tabs != nullptr && tabs->indexOf(tab) >= 0;
    };
    auto tabOf = [](const WNDTHING* thing) -> const TTab* {
        if (thing == nullptr) return nullptr;
        if (thing->getKind() == kKindTab) return static_cast<const TTab*>(thing);
        return thing->getOwner();
    };
    if (shownTab_ != nullptr && !kept(shownTab_)) shownTab_ = nullptr;
    if (selectedTab_ != nullptr && !kept(selectedTab_)) selectedTab_ = nullptr;
    if (currentItem_ != nullptr && !kept(currentItem_->getOwner())) currentItem_ = nullptr;
    if (selectedItem_ != nullptr && !kept(selectedItem_->getOwner())) selectedItem_ = nullptr;
    if (target_ != nullptr && !kept(tabOf(target_))) target_ = nullptr;
}

void NOTEBOOK::addThing(WNDTHING*) {}

void NOTEBOOK::removeThing(CAN* container, int kind, CAN* pictures) {
    WNDTHING* target = target_;
    target_ = nullptr;
    const bool found = target != nullptr && container != nullptr && container->indexOf(target) >= 0;
    if (found) container->detach(target);

    auto forget = [this](const WNDTHING* item) {
        if (item == nullptr) return;
        if (currentItem_ == item) currentItem_ = nullptr;
        if (selectedItem_ == item) selectedItem_ = nullptr;
    };
    if (kind == 0) {
        if (found) forget(target);
        if (pictures != nullptr) {
            if (currentItem_ != nullptr && pictures->indexOf(currentItem_) >= 0) {
                currentItem_ = nullptr;
            }
            if (selectedItem_ != nullptr && pictures->indexOf(selectedItem_) >= 0) {
                selectedItem_ = nullptr;
            }
        }
        // The category goes with its entry: the tab it stands for, or the
        // tab whose pictures were named.
        const TTab* removed = found ? target->getOwner() : nullptr;
        auto goes = [&](const TTab* tab) {
            return tab != nullptr &&
                   (tab == removed || (pictures != nullptr && tab->getCan() == pictures));
        };
        if (goes(shownTab_)) shownTab_ = nullptr;
        if (goes(selectedTab_)) selectedTab_ = nullptr;
        return;
    }
    if (found) {
        forget(target);
    } else {
        // The picture going is unknown: either may be it.
        currentItem_ = nullptr;
        selectedItem_ = nullptr;
    }
}

void NOTEBOOK::setCurrentItem(TItem* item) {
    currentItem_ = item;
}

void NOTEBOOK::selectItem(TItem* item) {
    selectedItem_ = item;
}
