// The shared services of the windows, made as the program makes them but over
// an in-memory registry, fake folders and a message box that records.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/data_module.h"
#include "app/skin_message_box.h"
#include "fakes/app_fakes.h"
#include "platform/registry/registry_memory.h"
#include "support/message_box_watch.h"
#include "support/qt_app.h"
#include "fakes/recording_message_box.h"

namespace corvane::ui {

using corvane::testing::BoxWatcher;

struct WindowsFixture : ::testing::Test {
    WindowsFixture() {
        corvane::testing::QtApp();
        UseLanguage(2);
    }

    // Remakes the shared services for a run in `language`.
    void UseLanguage(int language) {
        registry.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                            platform::RegValue::Dword(static_cast<std::uint32_t>(language)));
        dm.reset();
        dm = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry, folders, reporter,
            [this](const app::SkinTexts&) {
                auto box = std::make_unique<corvane::fakes::RecordingMessageBox>();
                messages = box.get();
                return box;
            },
            [] { return 96; }});
    }

    // Shared services whose message boxes are the program's real ones.
    app::TdmGlobal& RealBoxes() {
        if (!realBoxes) {
            realBoxes = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
                registry, folders, reporter,
                [](const app::SkinTexts& texts) { return std::make_unique<app::SkinMessageBox>(texts); },
                [] { return 96; }});
        }
        return *realBoxes;
    }

    // Runs `action` on the modal window that the code under test opens next.
    static void WhenModal(std::function<void(QWidget&)> action) {
        QTimer::singleShot(0, [action] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            action(*modal);
        });
    }

    platform::InMemoryRegistry registry;
    corvane::testing::FakeFolders folders;
    corvane::testing::FakeCrashReporter reporter;
    corvane::fakes::RecordingMessageBox* messages = nullptr;
    std::unique_ptr<app::TdmGlobal> dm;
    std::unique_ptr<app::TdmGlobal> realBoxes;
};

}  // namespace corvane::ui
