// How the windows reach each other and the configuration models, so that each
// window can be built and tested on its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/config_session.h"

namespace corvane::config {
class ChangeLog;
}

namespace corvane::ui {

// What the configuration window needs of the main window.
class ConfigurationHost {
public:
    virtual ~ConfigurationHost() = default;
    // The per-run files of the two transport libraries.
    virtual std::string LibraryPathV1() const = 0;
    virtual std::string LibraryPathV2() const = 0;
    // Dims the main window (a veil over its client area) while connecting.
    virtual void SetVeil(bool on) = 0;
    // Two seconds of waiting in the progress window, the host's window active
    // again (the window that asks is gone); then a new broadcast search.
    virtual void WaitAfterRestart() = 0;
    virtual void NewSearch() = 0;
    // Where the window logs each save and restart; null: nowhere.
    virtual config::ChangeLog* LogOfChanges() { return nullptr; }
};

// Makes the configuration model of a generation bound to a library file.
using ModelFactory = config::ModelFactory;

}  // namespace corvane::ui
