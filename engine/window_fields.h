// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pennovar {

enum class Colour : std::uint32_t {
    Green = 0x008000, // clGreen
    Red = 0xFF0000,   // clRed
};

// The two count fields: exclusive starts and exclusive ends, as decimal text.
enum class EditField { Starts, Ends };
// The captions the engine sets: the biggest exclusive's size, the file's
// size, the run's status, the confidence figure and the window's title.
enum class CaptionField { BiggestSize, FileSize, Status, Confidence, Title };

// The fields of the main window that the engine reads and writes; the window
// binds each to its control.
class WindowFields {
public:
    virtual ~WindowFields() = default;

    virtual std::string editText(EditField field) const = 0;
    virtual void setEditText(EditField field, std::string_view text) = 0;
    virtual void setCaption(CaptionField field, std::string_view text) = 0;
    virtual void setCheckSumLamp(bool value) = 0;
    virtual void setEraseButtonVisible(bool visible) = 0;
    virtual Colour fileButtonColour() const = 0;
    virtual void setFileButtonColour(Colour colour) = 0;
    virtual void setFlashTimerEnabled(bool enabled) = 0;
};

// The fields as plain values, as the window shows them at start, each named
// after the control that shows it.
class MemoryFields : public WindowFields {
public:
    std::string editText(EditField f) const override {
        return f == EditField::Starts ? Edit1 : Edit2;
    }
    void setEditText(EditField f, std::string_view t) override {
        (f == EditField::Starts ? Edit1 : Edit2).assign(t);
    }
    void setCaption(CaptionField f, std::string_view t) override { caption(f).assign(t); }
    void setCheckSumLamp(bool v) override { hhALed3 = v; }
    void setEraseButtonVisible(bool v) override { DelBtnVisible = v; }
    Colour fileButtonColour() const override { return Button1Colour; }
    void setFileButtonColour(Colour c) override { Button1Colour = c; }
    void setFlashTimerEnabled(bool e) override { Timer1Enabled = e; }

    std::string& caption(CaptionField f) {
        switch (f) {
        case CaptionField::BiggestSize:
            return Label3;
        case CaptionField::FileSize:
            return Label14;
        case CaptionField::Status:
            return Label15;
        case CaptionField::Confidence:
            return Label17;
        case CaptionField::Title:
            break;
        }
        return Form1Caption;
    }

    std::string Edit1 = "0";
    std::string Edit2 = "0";
    std::string Label3 = "0";
    std::string Label14 = "0";
    std::string Label15 = "Analysis Pending";
    std::string Label17 = "00% ";
    std::string Form1Caption = "Pennovar";
    bool hhALed3 = false;
    bool DelBtnVisible = false;
    Colour Button1Colour = Colour::Green;
    bool Timer1Enabled = false;
};

} // namespace pennovar
