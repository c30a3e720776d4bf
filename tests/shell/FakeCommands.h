/*
 * Stands in for the monitor's command interface in view tests. Each command the view sends is
 * appended to calls as its name and arguments. Each question the view asks is answered from a
 * public field the test sets beforehand. Tests compare calls with the exact list they expect, so
 * both order and count matter.
 */
#pragma once
// Commands that record what the view asked and answer from fields a test sets.
#include <string>
#include <vector>

#include "monitor/app/MonitorView.h"

namespace cx {

class tFakeCommands final : public IMonitorCommands {
public:
    // Holds one entry per command in the order received, such as "HintAt 12,40" or "ViewChosen 2";
    // the const queries add nothing here.
    std::vector<std::string> calls;
    // The const queries return these fields unchanged; by default auto upload is on, the Live view
    // is checked and wheel turns move.
    bool autoUpload = true;
    bool debug = false;
    bool expert = false;
    bool lightShown = false;
    bool bannerShown = false;
    bool clickThrough = false;
    tStatsItem view = tStatsItem::Live;
    bool wheelMoves = true;
    std::string hint;

    void TrayClicked() override { calls.push_back("TrayClicked"); }
    void TrayDoubleClicked() override { calls.push_back("TrayDoubleClicked"); }
    void MainWindowMinimised() override { calls.push_back("MainWindowMinimised"); }
    // Recorded, then answered with false whatever the test has set.
    bool MainWindowCloseRequested() override {
        calls.push_back("MainWindowCloseRequested");
        return false;
    }
    void ExitChosen() override { calls.push_back("ExitChosen"); }
    void ViewChosen(tStatsItem item) override {
        calls.push_back("ViewChosen " + std::to_string(int(item)));
    }
    void BackOneDay() override { calls.push_back("BackOneDay"); }
    void ForwardOneDay() override { calls.push_back("ForwardOneDay"); }
    void ToggleFloating(tFloating window) override {
        // Any value other than Light is recorded as banner.
        calls.push_back(window == tFloating::Light ? "ToggleFloating light"
                                                   : "ToggleFloating banner");
    }
    void ToggleClickThrough() override { calls.push_back("ToggleClickThrough"); }
    void OpenOptions(int page) override { calls.push_back("OpenOptions " + std::to_string(page)); }
    void OpenSystemInfo() override { calls.push_back("OpenSystemInfo"); }
    void ToggleAutoUpload() override { calls.push_back("ToggleAutoUpload"); }
    void CheckForUpdateNow() override { calls.push_back("CheckForUpdateNow"); }
    void ResetStatisticsChosen() override { calls.push_back("ResetStatisticsChosen"); }
    void UploadNow() override { calls.push_back("UploadNow"); }
    void ShowInfo() override { calls.push_back("ShowInfo"); }
    void OpenWebPage(std::string_view item) override {
        calls.push_back("OpenWebPage " + std::string(item));
    }
    void SaveFloatingAsChosen(tFloating picture) override {
        calls.push_back(picture == tFloating::Light ? "SaveFloatingAsChosen light"
                                                    : "SaveFloatingAsChosen banner");
    }
    bool AutoUploadOn() const override { return autoUpload; }
    bool DebugOn() const override { return debug; }
    bool ExpertOn() const override { return expert; }
    bool FloatingShown(tFloating window) const override {
        return window == tFloating::Light ? lightShown : bannerShown;
    }
    bool ClickThroughOn() const override { return clickThrough; }
    tStatsItem CheckedView() const override { return view; }
    // Records the direction and answers with wheelMoves, so a test can check the call and also
    // steer what the view does next.
    bool WheelTurned(bool up) override {
        calls.push_back(up ? "WheelTurned up" : "WheelTurned down");
        return wheelMoves;
    }
    // Records the point asked about and answers with hint, which stays empty unless the test fills
    // it.
    std::string HintAt(int x, int y) override {
        calls.push_back("HintAt " + std::to_string(x) + "," + std::to_string(y));
        return hint;
    }
    void DoubleClicked(int x, int y) override {
        calls.push_back("DoubleClicked " + std::to_string(x) + "," + std::to_string(y));
    }
    void EmergencyAlertClicked() override { calls.push_back("EmergencyAlertClicked"); }
    void PixelRatioChanged() override { calls.push_back("PixelRatioChanged"); }
    void FloatingMoved(tFloating window, int x, int y) override {
        calls.push_back(std::string(window == tFloating::Light ? "FloatingMoved light "
                                                               : "FloatingMoved banner ") +
                        std::to_string(x) + "," + std::to_string(y));
    }
};

}  // namespace cx
