/*
 * Holds what discovery knows about each converter: its model text, its version formatting and the
 * list that owns the items. ModelText joins Family with FormatTenths, which rounds on decimal
 * digits instead of on the binary value. TEthernetList keeps three containers in step: the items
 * in order, the set of owned addresses and the index of the first item for each MAC. Add and Clear
 * must update all three together.
 */
#include "discovery/ethernet_item.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace corvane::discovery {

int TEthernetItem::FirmwareGeneration() const {
    const double truncated = std::trunc(firmwareVersion_);
    // NaN fails both comparisons, so this negated form also turns NaN, along with infinities and
    // values too large for an int, into 0 before a cast that would be undefined for them.
    if (!(truncated > -2147483648.0 && truncated < 2147483648.0)) return 0;
    return static_cast<int>(truncated);
}

const char* TEthernetItem::Family() const {
    static constexpr const char* kFamilies[] = {"NXR-730", "NXR-730 WiFi", "NXR-730 WiFi Log"};
    // ModelKind is a plain byte, so a value of 3 or more is possible and falls back to the first
    // name.
    return ModelKind < 3 ? kFamilies[ModelKind] : kFamilies[0];
}

std::string TEthernetItem::ModelText() const { return std::string(Family()) + ' ' + FormatTenths(firmwareVersion_); }

std::string FormatTenths(double value) {
    if (!std::isfinite(value)) return ".0";
    // 15 significant digits, as the value would be shown in decimal: 2.15 is
    // "2.15000000000000" and rounds to 2.2, not to the binary 2.1499...
    char buffer[64];
    // The form is one digit, a point, 14 digits and the exponent, which is why the digits are
    // taken from buffer[0] and from buffer + 2.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string digits;
    digits.push_back(buffer[0]);
    digits.append(buffer + 2, 14);
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);

    // Digit k of `digits` stands for 10^(exponent - k); keep units down to tenths.
    auto digitAt = [&](int k) { return (k >= 0 && k < 15) ? digits[static_cast<std::size_t>(k)] : '0'; };
    std::string tenths;  // |value| * 10, truncated, as decimal digits
    // For 2.15 the exponent is 0, so this collects "21" and the next digit, 5, rounds it to "22",
    // giving "2.2". For 0.05 the exponent is -2, nothing is collected, and the digit 5 turns "0"
    // into "1", giving ".1".
    for (int k = 0; k <= exponent + 1; ++k) tenths.push_back(digitAt(k));
    if (tenths.empty()) tenths = "0";
    if (digitAt(exponent + 2) >= '5') {
        int i = static_cast<int>(tenths.size()) - 1;
        while (i >= 0 && tenths[static_cast<std::size_t>(i)] == '9') tenths[static_cast<std::size_t>(i--)] = '0';
        // A carry out of every digit needs a new leading one: 9.96 gives "99", then "00", then
        // "100", which prints as "10.0".
        if (i < 0) tenths.insert(tenths.begin(), '1');
        else ++tenths[static_cast<std::size_t>(i)];
    }
    const std::size_t first = tenths.find_first_not_of('0');
    tenths = first == std::string::npos ? "0" : tenths.substr(first);

    // A negative value that rounds to zero loses its sign, so -0.04 gives ".0".
    std::string result = (value < 0 && tenths != "0") ? "-" : "";
    if (tenths.size() > 1) result += tenths.substr(0, tenths.size() - 1);
    result += '.';
    result += tenths.back();
    return result;
}

void TEthernetList::Add(std::unique_ptr<TEthernetItem> item) {
    if (!item) return;
    // The set is keyed by object address. For a repeat, the pointer must let go without deleting,
    // because items_ already owns that same object.
    if (!owned_.insert(item.get()).second) {
        (void)item.release();  // already owned by this list
        return;
    }
    // Count() is the new item's index only until the push_back below, so this line must come
    // first.
    firstByMac_.emplace(item->MacAddress, Count());  // an earlier item with the MAC stays first
    items_.push_back(std::move(item));
}

int TEthernetList::IndexOfMac(std::string_view mac) const {
    const auto found = firstByMac_.find(mac);
    return found == firstByMac_.end() ? -1 : found->second;
}

TEthernetItem& TEthernetList::GetItem(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("list index out of bounds");
    return *items_[static_cast<std::size_t>(index)];
}

void TEthernetList::Clear() {
    // The order in which vector::clear destroys its elements is unspecified; resetting them one by
    // one fixes it to index order.
    for (auto& item : items_) item.reset();
    items_.clear();
    owned_.clear();
    firstByMac_.clear();
}

}  // namespace corvane::discovery
