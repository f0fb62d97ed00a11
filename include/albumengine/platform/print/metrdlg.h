// The progress meter dialog: a bar with a range, a text and a label that
// the user can cancel. It keeps its state and shows it through the meter
// display that the host installs (none by default: silent).
#pragma once

#include <memory>
#include <string>

#include "albumengine/export.h"
#include "platform/system/winapi.h"

class TWindow;

// Where a meter shows itself; the host installs one (the command line
// installs a terminal display).
class ALBUM_API MeterDisplay {
public:
    virtual ~MeterDisplay() = default;
    virtual void update(const class TMetrDlg& meter) = 0;
    virtual void closed(const class TMetrDlg& meter) = 0;
    virtual int isCancelled() = 0;
};
ALBUM_API void setMeterDisplay(std::shared_ptr<MeterDisplay> display);
ALBUM_API std::shared_ptr<MeterDisplay> meterDisplay();

class ALBUM_API TMetrDlg {
public:
    TMetrDlg();
    TMetrDlg(TWindow* parent, HWND hwnd, const char* firstPath, const char* title, int flag);
    virtual ~TMetrDlg();

    // The operations, in table order.
    virtual void close();
    virtual void setRange(int steps);
    virtual void complete();
    virtual void step(int steps);
    virtual void setText(const char* text);    // takes its own copy
    virtual void setLabel(const char* label);  // takes its own copy
    virtual void show();
    // Nonzero once the user asked to stop; stays nonzero.
    virtual int isCancelled();

    int getRange() const { return range_; }
    int getPosition() const { return position_; }
    const std::string& getText() const { return text_; }
    const std::string& getLabel() const { return label_; }
    const std::string& getTitle() const { return title_; }
    bool isShown() const { return shown_; }

protected:
    int range_ = 0;
    int position_ = 0;
    bool shown_ = false;
    bool cancelled_ = false;
    std::string text_, label_, title_;
};
