// One converter found by discovery, and the owning list of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane::discovery {

// How the converter's firmware text names its model.
enum ModelKindValue : std::uint8_t {
    kModelPlain = 0,
    kModelWifi = 1,
    kModelWifiLog = 2,
};

inline constexpr int kDefaultCommandPort = 5005;

class TEthernetItem {
public:
    std::uint8_t ModelKind = kModelPlain;
    std::string DeviceName;   // UTF-8
    std::string IpAddress;    // dotted decimal, the reply's source address
    std::string MacAddress;   // "00:1A:2B:3C:4D:5E"; the converter's identity in the list
    std::string Netmask;
    std::string Gateway;
    bool HasPassword = false;
    std::int32_t CommandPort = kDefaultCommandPort;
    std::string HeardOn;      // the local address whose socket heard the reply; empty when unknown

    double GetFirmwareVersion() const { return firmwareVersion_; }
    void SetFirmwareVersion(double version) { firmwareVersion_ = version; }

    // The integer part of the firmware version, truncated towards zero:
    // 1 is the first generation, every other value the second.
    int FirmwareGeneration() const;

    // The model family its firmware text names: "NXR-730", "NXR-730 WiFi"
    // or "NXR-730 WiFi Log".
    const char* Family() const;
    // The family, a space and the firmware version to one decimal
    // ("NXR-730 WiFi 2.1", "NXR-730 .1").
    std::string ModelText() const;

private:
    double firmwareVersion_ = 1.0;
};

// `value` formatted as "#.0": rounded half away from zero to one decimal of
// its 15-significant-digit decimal form, no zero before the point, "." always.
std::string FormatTenths(double value);

// The converters found, in the order found (item i is on grid row i + 1).
class TEthernetList {
public:
    // Appends the item and takes ownership. An item that is already in the
    // list (the same object) is not added twice; the list keeps owning it.
    void Add(std::unique_ptr<TEthernetItem> item);

    // Index of the first item whose MacAddress equals `mac` exactly, or -1.
    // An item's MacAddress must not change once it is in the list (it is
    // looked up by the text it had when it was added).
    int IndexOfMac(std::string_view mac) const;

    // The item at `index`; throws std::out_of_range outside 0 to Count() - 1.
    TEthernetItem& GetItem(int index) const;

    int Count() const { return static_cast<int>(items_.size()); }

    // Deletes every item, in index order.
    void Clear();

private:
    std::vector<std::unique_ptr<TEthernetItem>> items_;
    std::unordered_set<const TEthernetItem*> owned_;
    // MAC text -> index of the first item with it; a search of thousands of
    // converters looks up every reply.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> firstByMac_;
};

}  // namespace corvane::discovery
