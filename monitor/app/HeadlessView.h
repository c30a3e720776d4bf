#pragma once
// The view of a monitor without a screen: nothing is ever shown, no widget is
// created. Messages and questions are written to standard error (the journal
// under systemd), each question with the safe answer it takes; the life writes
// them to the event log as well.
#include <cstdio>
#include <string>

#include "monitor/app/MonitorView.h"

namespace cx {

class tHeadlessView final : public IMonitorView {
public:
    // `out` receives the lines; null keeps them to the event log alone.
    explicit tHeadlessView(std::FILE* out = stderr) : m_out(out) {}

    bool IsDesktop() const override { return false; }
    void ShowMessage(const std::string& text, const std::string& caption,
                     tMessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption, bool safeAnswer) override;
    std::optional<std::string> AskSaveFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void ShowSplash() override {}
    void CreateWindows(IMonitorCommands&) override {}
    ICaptionTarget* CaptionTarget() override { return nullptr; }
    void AddTrayIcon(tTrayIcon, const std::string&) override {}
    void SetTrayIcon(tTrayIcon) override {}
    void SetTrayTip(const std::string&) override {}
    void RemoveTrayIcon() override {}
    void SetMainTitle(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void SetStatusProgress(uint64_t, uint64_t, const std::string&) override {}
    void SetMainOnTop(bool) override {}
    void SetChartHints(bool) override {}
    void ShowMainWindow(bool) override {}
    void HideMainWindow() override {}
    bool MainWindowVisible() const override { return false; }
    tScreenRect MainWindowFrame() const override { return {}; }
    void MoveMainWindow(int, int) override {}
    void ShowChart(const tCanvas&) override {}
    void ReleaseChart() override {}
    void ShowFloating(tFloating, const tCanvas&) override {}
    void MoveFloating(tFloating, int, int) override {}
    std::optional<tScreenRect> FloatingFrame(tFloating) const override { return std::nullopt; }
    void CloseFloating(tFloating) override {}
    void SetFloatingStyle(uint8_t, bool, bool) override {}
    tScreenRect WorkArea() const override { return {}; }
    tScreenRect Desktop() const override { return {}; }
    void DestroyWindows() override {}

private:
    std::FILE* m_out;
};

}  // namespace cx
