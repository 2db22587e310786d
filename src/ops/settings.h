// A converter's settings as values: built once from what it reported (or
// from what is to be written to it) and written out as the records the
// command line prints and keeps. What a write changes is compared on the
// configuration records themselves (config/change_log.h), as the window
// compares them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_memo.h"
#include "discovery/ethernet_item.h"
#include "ops/output.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {

// An address setting: its value, or, where a converter reported a text that
// is no address, that text.
class AddressSetting {
public:
    AddressSetting() = default;
    // A converter's or the user's text (the configuration window's reading:
    // leading zeros allowed).
    static AddressSetting Of(std::string_view text);

    const std::optional<platform::Ipv4>& Value() const { return value_; }
    // The dotted form of the value, else the text as reported.
    std::string Text() const { return value_ ? value_->Text() : text_; }

    // Equal values, or (where either is no address) equal texts.
    friend bool operator==(const AddressSetting& a, const AddressSetting& b) {
        return a.value_ && b.value_ ? *a.value_ == *b.value_ : a.Text() == b.Text();
    }

private:
    std::optional<platform::Ipv4> value_;
    std::string text_;
};

struct ConverterSettings {
    int generation = 1;  // 1, or 2 for every other
    std::string model;
    std::string firmware;
    std::string name;
    bool dhcp = false;
    AddressSetting ip;
    AddressSetting netmask;
    AddressSetting gateway;
    std::int32_t commandPort = 0;
    std::int32_t operationPort = 0;
    bool filterEnabled = false;
    AddressSetting filterStart;
    AddressSetting filterEnd;
    // The second generation's alone.
    std::optional<std::uint32_t> baudRate;
    std::optional<std::uint16_t> packetTimeout;

    // The settings a configuration record holds, for a converter of
    // `generation` (texts up to their first zero byte, as the window shows them).
    static ConverterSettings FromMemo(const config::ConfigMemo& memo, int generation);
};

// The record of a converter's settings: mac, ip (where it answers), generation,
// model, firmware (discovery's, where the converter's read has none),
// name, ip_mode, netmask, gateway, command_port, operation_port, ip_filter
// (enabled, start, end), baud_rate and packet_timeout (null on the first
// generation), and pending_ip: the static address it holds and takes at its
// next restart, where that is not where it answers (null otherwise).
Record SettingsRecord(const discovery::TEthernetItem& item, const ConverterSettings& settings);

}  // namespace corvane::ops
