#pragma once
// What the monitor's life asks of publishing: the picture uploads, the
// built-in web server and the update check. The life calls these at the
// moments its timers and menus give; the publishing layer fills them. Until a
// publisher is installed the life uses tNoPublisher, which does nothing and
// says so in nothing it shows.
#include <string>

namespace cx {

struct tSettings;

class IPublisher {
public:
    virtual ~IPublisher() = default;

    // The settings changed (start-up and every options change): the web
    // server is started, restarted or stopped to match.
    virtual void Reconfigure(const tSettings& settings) = 0;
    // A light or banner picture was saved at `path` (for the next upload and
    // for the web server, which keeps it in memory).
    virtual void PictureSaved(bool banner, const std::string& path) = 0;
    // tmrAutoConnect and mnuUpload: start an upload of what is pending;
    // `byHand` when the user asked for it.
    virtual void StartUpload(bool byHand) = 0;
    // True while an upload thread runs.
    virtual bool Uploading() const = 0;
    // tmrUpdate and mnuCheckForUpdate: `forced` when the user asked.
    virtual void CheckForUpdate(bool forced) = 0;
    // Shutdown: stop the upload thread (disconnecting a transfer) and wait
    // for it; an update check that still runs is left alone.
    virtual void Stop() = 0;
};

class tNoPublisher final : public IPublisher {
public:
    void Reconfigure(const tSettings&) override {}
    void PictureSaved(bool, const std::string&) override {}
    void StartUpload(bool) override {}
    bool Uploading() const override { return false; }
    void CheckForUpdate(bool) override {}
    void Stop() override {}
};

}  // namespace cx
