/*
 * Checks the record kept for a converter and the list that owns such records. An item's model text
 * shows its firmware version rounded to one decimal in the form FormatTenths gives, while the
 * generation comes from the same number with its fraction cut off. The list finds items by their
 * exact MAC text.
 */
#include "discovery/ethernet_item.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::discovery {
namespace {

TEST(TEthernetItem, DefaultsAndModelText) {
    TEthernetItem item;
    EXPECT_EQ(item.CommandPort, 5005);
    EXPECT_DOUBLE_EQ(item.GetFirmwareVersion(), 1.0);
    EXPECT_EQ(item.ModelText(), "NXR-730 1.0");
    EXPECT_EQ(item.FirmwareGeneration(), 1);

    // Text and generation can disagree: 1.99 is shown as 2.0 but is generation 1.
    const struct {
        std::uint8_t kind;
        double version;
        const char* text;
        int generation;
    } cases[] = {
        {kModelWifi, 2.13, "NXR-730 WiFi 2.1", 2},
        {kModelPlain, 0.12, "NXR-730 .1", 0},
        {kModelWifiLog, 3.2, "NXR-730 WiFi Log 3.2", 3},
        {kModelPlain, 1.99, "NXR-730 2.0", 1},
    };
    for (const auto& c : cases) {
        item.ModelKind = c.kind;
        item.SetFirmwareVersion(c.version);
        EXPECT_EQ(item.ModelText(), c.text);
        EXPECT_EQ(item.FirmwareGeneration(), c.generation);
    }
}

TEST(FormatTenths, RoundsLikeTheDecimalFormOfTheValue) {
    // Halves go away from zero as the decimal digits read: 2.15 gives 2.2 although the stored
    // double lies slightly below it. A zero before the point is dropped, and so is the sign when
    // the result is zero.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, ".0"},      {0.04, ".0"},     {0.05, ".1"},       {0.96, "1.0"},
        {2.15, "2.2"},    {2.25, "2.3"},    {2.05, "2.1"},      {9.95, "10.0"},
        {1.0, "1.0"},     {12.345, "12.3"}, {-2.5, "-2.5"},     {-0.5, "-.5"},
        {-0.04, ".0"},    {65535.0, "65535.0"}, {2147483647.99, "2147483648.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatTenths(c.value), c.text);
    }
}

TEST(TEthernetList, OwnsItemsAndFindsThemByMac) {
    TEthernetList list;
    EXPECT_EQ(list.IndexOfMac("00:11:22:33:44:55"), -1);
    EXPECT_EQ(list.IndexOfMac(""), -1);

    auto add = [&](const char* mac) {
        auto item = std::make_unique<TEthernetItem>();
        item->MacAddress = mac;
        // The pointer stays usable after the move, because the list then keeps the item alive
        // until Clear.
        TEthernetItem* raw = item.get();
        list.Add(std::move(item));
        return raw;
    };
    add("00:11:22:33:44:55");
    TEthernetItem* noMac = add("");
    add("00:11:22:33:44:66");
    add("");

    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.IndexOfMac("00:11:22:33:44:66"), 2);
    EXPECT_EQ(list.IndexOfMac("00:11:22:33:44:66 "), -1);
    EXPECT_EQ(list.IndexOfMac("00:11:22:33:44:5e"), -1);  // exact, case included
    EXPECT_EQ(list.IndexOfMac(""), 1);                     // the first item without a MAC
    EXPECT_EQ(&list.GetItem(1), noMac);
    EXPECT_THROW(list.GetItem(4), std::out_of_range);
    EXPECT_THROW(list.GetItem(-1), std::out_of_range);

    // The same object again: not added twice, and still owned once.
    list.Add(std::unique_ptr<TEthernetItem>(noMac));
    EXPECT_EQ(list.Count(), 4);

    // Had the list kept both pointers to the same item, this would delete it twice.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfMac(""), -1);
}

}  // namespace
}  // namespace corvane::discovery
