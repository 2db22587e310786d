/*
 * Builds a converter's settings from a configuration memo and lays them out as a record. FromMemo
 * cuts each text at its first zero byte and hands the address texts to AddressSetting::Of;
 * SettingsRecord joins the result with the discovery item, which supplies the MAC and the address
 * where the converter answers.
 */
#include "ops/settings.h"

#include "ops/discover.h"

namespace corvane::ops {
namespace {

std::string Shown(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

AddressSetting AddressSetting::Of(std::string_view text) {
    AddressSetting setting;
    setting.value_ = platform::Ipv4::ParseField(text);
    // The text is kept only when it does not parse, so that Text can still show what was reported.
    if (!setting.value_) setting.text_ = std::string(text);
    return setting;
}

ConverterSettings ConverterSettings::FromMemo(const config::ConfigMemo& memo, int generation) {
    ConverterSettings s;
    s.generation = generation == 1 ? 1 : 2;
    s.model = Shown(memo.GetModelName());
    s.firmware = Shown(memo.GetFirmwareVersion());
    s.name = Shown(memo.GetDeviceName());
    s.dhcp = memo.GetIpMode() == config::kIpModeDhcp;
    s.ip = AddressSetting::Of(Shown(memo.GetIpAddress()));
    s.netmask = AddressSetting::Of(Shown(memo.GetNetmask()));
    s.gateway = AddressSetting::Of(Shown(memo.GetGateway()));
    s.commandPort = memo.GetCommandPort();
    s.operationPort = memo.GetListenPort();
    s.filterEnabled = memo.GetIpFilter();
    s.filterStart = AddressSetting::Of(Shown(memo.GetFilterStartIp()));
    s.filterEnd = AddressSetting::Of(Shown(memo.GetFilterEndIp()));
    // Left unset for generation 1, which SettingsRecord writes as null rather than 0.
    if (s.generation != 1) {
        s.baudRate = static_cast<std::uint32_t>(memo.GetBaudRate());
        s.packetTimeout = static_cast<std::uint16_t>(memo.GetPackTimeout());
    }
    return s;
}

Record SettingsRecord(const discovery::TEthernetItem& item, const ConverterSettings& s) {
    // Record keeps its keys in the order of their first assignment, so moving a line here moves
    // its column in the output.
    Record r = Record::object();
    r["mac"] = item.MacAddress;
    r["ip"] = item.IpAddress;
    r["generation"] = s.generation;
    r["model"] = s.model;
    r["firmware"] = s.firmware.empty() ? FirmwareText(item.GetFirmwareVersion()) : s.firmware;
    r["name"] = s.name;
    r["ip_mode"] = s.dhcp ? "dhcp" : "static";
    r["netmask"] = s.netmask.Text();
    r["gateway"] = s.gateway.Text();
    r["command_port"] = s.commandPort;
    r["operation_port"] = s.operationPort;
    r["ip_filter"] = {{"enabled", s.filterEnabled}, {"start", s.filterStart.Text()}, {"end", s.filterEnd.Text()}};
    r["baud_rate"] = s.baudRate ? Record(*s.baudRate) : Record(nullptr);
    r["packet_timeout"] = s.packetTimeout ? Record(*s.packetTimeout) : Record(nullptr);
    // A converter that answers at an address ending in .5 but holds a static one ending in .9 gets
    // the latter as pending_ip. Under DHCP, or when the held text is no address, it stays null.
    const bool pending = !s.dhcp && s.ip.Value() && s.ip.Text() != item.IpAddress;
    r["pending_ip"] = pending ? Record(s.ip.Text()) : Record(nullptr);
    return r;
}

}  // namespace corvane::ops
