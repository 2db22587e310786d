// The shared services of the windows, made as the program makes them but over
// an in-memory registry, fake folders and a message box that records.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/data_module.h"
#include "fakes/app_fakes.h"
#include "platform/registry/registry_memory.h"
#include "support/qt_app.h"
#include "fakes/recording_message_box.h"

namespace corvane::ui {

struct WindowsFixture : ::testing::Test {
    WindowsFixture() {
        corvane::testing::QtApp();
        registry.CreateKey(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon");
        registry.WriteValue(platform::RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang",
                            platform::RegValue::Dword(2));
        dm = std::make_unique<app::TdmGlobal>(app::TdmGlobal::Services{
            registry, folders, reporter,
            [this](const app::SkinTexts&) {
                auto box = std::make_unique<corvane::fakes::RecordingMessageBox>();
                messages = box.get();
                return box;
            },
            [] { return 96; }});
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
};

}  // namespace corvane::ui
