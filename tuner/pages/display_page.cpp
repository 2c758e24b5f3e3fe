// The display page: the glyph cache's size on a four-step slider, and the
// window animation switch.
#include "pages/page.h"
#include "pages/window_state.h"
#include "tuning/tweaks.h"

#include "metrics.h"

using namespace display_page;

namespace {

// Lays out one line of controls left to right (low label, minus button, track, knob, plus button,
// high label), each centred in a line ScaleY(20) high below the heading, then the text and the
// animation switch with its label. The page has no list, so LayoutFull calls only this; it must
// set slotCount and the focus itself.
void Layout(Page& p) {
    int W = ScreenWidth;

    int top1 = ScaleX(20) / 2;
    SetSlot(p.slots[SLOT_HEADING], ScaleX(20), top1, ScaleX(20) + W, top1 + ScaleY(20), IMG_NONE);
    int B = p.slots[SLOT_HEADING].rect.bottom;
    LayoutBottomBand(p.slots[SLOT_BOTTOM]);

    int lineTop = B + ScaleY(2);
    SetSlot(p.slots[SLOT_LOW], ScaleX(20), lineTop, ScaleX(20) + ScaleX(40), lineTop + ScaleY(20),
            IMG_NONE);

    int smallW = SkinWidth(IMG_BUTTONSMALL);
    int smallH = SkinHeight(IMG_BUTTONSMALL);
    int minusLeft = p.slots[SLOT_LOW].rect.right + ScaleX(4) / 3;
    int smallTop = lineTop + (ScaleY(20) - smallH) / 2;
    SetSlot(p.slots[SLOT_MINUS], minusLeft, smallTop, minusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    int trackLeft = p.slots[SLOT_MINUS].rect.right;
    int trackTop = lineTop + (ScaleY(20) - SkinHeight(IMG_SLIDERBAR)) / 2;
    // The track is two thirds of the slider bar image's drawn width, so plus lands right after it.
    SetSlot(p.slots[SLOT_TRACK], trackLeft, trackTop,
            trackLeft + (2 * SkinWidth(IMG_SLIDERBAR)) / 3, trackTop + SkinHeight(IMG_SLIDERBAR),
            IMG_SLIDERBAR);

    // Three steps give four knob places, 0 to 3. With a track from 100 to 190, place 2 gives 100 +
    // 2 * 90 / 3 = 160, less half the knob's width, which centres the knob on that mark.
    int knobLeft = KnobLeft(p.slots[SLOT_TRACK].rect, GlyphCacheKnobIndex(GlyphCacheLimit()), 3);
    int knobTop = lineTop + (ScaleY(20) - SkinHeight(IMG_SLIDER)) / 2;
    SetSlot(p.slots[SLOT_KNOB], knobLeft, knobTop, knobLeft + SkinWidth(IMG_SLIDER),
            knobTop + SkinHeight(IMG_SLIDER), IMG_SLIDER);

    int plusLeft = p.slots[SLOT_TRACK].rect.right;
    SetSlot(p.slots[SLOT_PLUS], plusLeft, smallTop, plusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    int highLeft = p.slots[SLOT_PLUS].rect.right;
    SetSlot(p.slots[SLOT_HIGH], highLeft, lineTop, highLeft + ScaleX(40), lineTop + ScaleY(20),
            IMG_NONE);

    int textTop = p.slots[SLOT_HIGH].rect.bottom + ScaleY(2);
    SetSlot(p.slots[SLOT_TEXT], ScaleX(20), textTop, W, textTop + 2 * ScaleY(20), IMG_NONE);

    // Both switch images are sized by IMG_ITEM_ON; only the image shown follows the stored
    // setting.
    int switchImage = IsOn(AnimationSetting) ? IMG_ITEM_ON : IMG_ITEM_OFF;
    int switchLine = p.slots[SLOT_TEXT].rect.bottom + 3 * ScaleY(2);
    int switchTop = switchLine + (ScaleY(20) - SkinHeight(IMG_ITEM_ON)) / 2;
    SetSlot(p.slots[SLOT_SWITCH], ScaleX(20), switchTop, ScaleX(20) + SkinWidth(IMG_ITEM_ON),
            switchTop + SkinHeight(IMG_ITEM_ON), switchImage);

    int labelLeft = p.slots[SLOT_SWITCH].rect.right + ScaleX(4);
    SetSlot(p.slots[SLOT_SWITCH_TEXT], labelLeft, switchLine, labelLeft + W,
            switchLine + 2 * ScaleY(20), IMG_NONE);

    // Slot 0, the whole-window slot, is reset by LayoutFull, so the loop starts at 1.
    for (int slot = 1; slot < SLOT_COUNT; slot++)
        p.slots[slot].pressed = 0;
    // slotCount bounds Paint's loop, so every slot up to SLOT_SWITCH_TEXT gets drawn.
    p.focusedSlot = SLOT_MINUS;
    p.slotCount = SLOT_COUNT;
}

void Paint(HDC hdc, Page& p) {
    for (int slot = 1; slot < p.slotCount; slot++) {
        // Only the two small buttons are drawn with DrawElement's transparent flag.
        bool keyed = slot == SLOT_MINUS || slot == SLOT_PLUS;
        DrawElement(hdc, slot, -1, keyed);
        const RECT& r = p.slots[slot].rect;
        switch (slot) {
        case SLOT_HEADING:
            DrawKeyText(hdc, TEXT("String51ZT"), r, TextWrapped);
            break;
        case SLOT_LOW:
            DrawKeyText(hdc, TEXT("String52ZT"), r, TextLeft);
            break;
        case SLOT_MINUS:
            DrawPageText(hdc, TEXT("-"), r, TextCentredWrapped);
            break;
        case SLOT_PLUS:
            DrawPageText(hdc, TEXT("+"), r, TextCentredWrapped);
            break;
        case SLOT_HIGH:
            DrawKeyText(hdc, TEXT("String53ZT"), r, TextLeft);
            break;
        case SLOT_TEXT:
            DrawKeyText(hdc, TEXT("String54ZT"), r, TextWrapped);
            break;
        case SLOT_SWITCH_TEXT:
            DrawKeyText(hdc, TEXT("String55ZT"), r, TextWrapped);
            break;
        }
    }
}

// The one action of each element.
void ToggleAnimation() {
    // The switch is redrawn flipped only when the new value was stored; the focus and the outcome
    // are shown either way.
    bool on = !IsOn(AnimationSetting);
    Outcome outcome = Set(AnimationSetting, on);
    if (!outcome.notSaved)
        PageSetSwitch(SLOT_SWITCH, -1, on);
    PageFocusSlot(SLOT_SWITCH);
    ShowOutcome(outcome);
}

void StepGlyphCache(int slot) {
    PageFocusSlot(slot);
    // The pressed image is put back before the step, so a refused step leaves the button
    // unpressed.
    PageSetSlotImage(slot, IMG_BUTTONSMALL);
    Outcome outcome = StepGlyphCacheLimit(slot == SLOT_PLUS);
    ShowOutcome(outcome);
    if (outcome.refused || outcome.notSaved)
        return;
    // Laid out again, the page puts the knob at the new level's place on the
    // track; the focus stays on the button.
    PageReload();
    PageFocusSlot(slot);
}

// Only the minus, plus and switch slots reach this; anything but the switch counts as a step, with
// plus stepping up.
void Activate(int slot) {
    if (slot == SLOT_SWITCH) {
        ToggleAnimation();
    } else {
        StepGlyphCache(slot);
        PageRedraw();
    }
}

void Stylus(int x, int y, BOOL down) {
    const Page& p = Pages[PAGE_DISPLAY];
    for (int slot : {SLOT_MINUS, SLOT_PLUS, SLOT_SWITCH}) {
        if (!PtInRect(&p.slots[slot].rect, POINT{x, y}))
            continue;
        // Pressing shows the element pressed; lifting on it does its action. A lift on any other
        // point does nothing here.
        if (!down)
            Activate(slot);
        else if (slot == SLOT_SWITCH)
            SetPressed(slot, TRUE);
        else
            SetPressedImage(slot, TRUE, IMG_BUTTONSMALL_PUSH);
        return;
    }
}

void KeyDown(int key) {
    // A focused slot missing from the table gets no key handling.
    int slot = Pages[PAGE_DISPLAY].focusedSlot;
    struct Moves {
        int slot, left, up, right, down;
    };
    static const Moves moves[] = {
        {SLOT_MINUS, SLOT_SWITCH, SLOT_SWITCH, SLOT_PLUS, SLOT_SWITCH},
        {SLOT_PLUS, SLOT_MINUS, SLOT_MINUS, SLOT_SWITCH, SLOT_SWITCH},
        {SLOT_SWITCH, SLOT_PLUS, SLOT_MINUS, SLOT_PLUS, SLOT_MINUS},
    };
    for (const Moves& m : moves) {
        if (m.slot != slot)
            continue;
        if (key == VK_RETURN) {
            if (slot == SLOT_SWITCH)
                SetPressed(slot, TRUE);
            else
                SetPressedImage(slot, TRUE, IMG_BUTTONSMALL_PUSH);
            Activate(slot);
            return;
        }
        // HandleKey passes on only the arrows and the action key, so any key other than left, up
        // or right is taken as down.
        int to = key == VK_LEFT ? m.left : key == VK_UP ? m.up : key == VK_RIGHT ? m.right : m.down;
        MoveFocusSlot(slot, to);
        return;
    }
}

// Undoes the pushed image that KeyDown set on the minus and plus buttons when the action key goes
// down.
void KeyUp(int) {
    int slot = Pages[PAGE_DISPLAY].focusedSlot;
    if (slot == SLOT_MINUS || slot == SLOT_PLUS)
        SetPressedImage(slot, FALSE, IMG_BUTTONSMALL);
}

} // namespace

const PageDescription DisplayPage = {
    .focusHome = SLOT_MINUS,
    .layout = Layout,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = KeyUp,
};
