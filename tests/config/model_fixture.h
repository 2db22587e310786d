// A configuration model on a scripted connection, with a fake clock and a
// message box that records, speaking English.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "config/config_model.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_transport.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "lang/tables/tables.h"

namespace corvane::config {

template <typename Model>
struct ModelFixture : ::testing::Test {
    ModelFixture() {
        auto transport = std::make_unique<fakes::FakeTransport>(clock);
        net = transport.get();
        model = std::make_unique<Model>(std::move(transport), ModelServices{messages, clock},
                                        TeaKey{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F});
        model->SetLanguage(&texts);
    }

    fakes::FakeClock clock;
    fakes::RecordingMessageBox messages;
    lang::Language texts{lang::ConfigWindowTexts(), lang::kEnglish};
    fakes::FakeTransport* net = nullptr;
    std::unique_ptr<Model> model;
};

}  // namespace corvane::config
