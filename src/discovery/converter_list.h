// Who a search tells of the converters it lists, and how a listed converter
// reads as a row of the main window's grid (the command line's table prints
// the same row). The windows show the list in their grid; the command line
// takes the device list and listens to nothing; tests keep the rows in
// memory (TableGrid).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "discovery/ethernet_item.h"

namespace corvane::lang {
class Language;
}

namespace corvane::discovery {

// What a search tells its listener. Nothing by default.
class ConverterListener {
public:
    virtual ~ConverterListener() = default;
    // The list was emptied: a new search starts.
    virtual void Cleared() {}
    // `item` was listed as the list's `number`-th converter (from 1).
    virtual void Listed(const TEthernetItem& /*item*/, int /*number*/) {}
    // A batch of converters listed together: between the two calls a
    // listener may hold back what it shows and show it all at the end.
    virtual void BeginRows() {}
    virtual void EndRows() {}
};

// The grid: row 0 is the header, rows 1 to the device count one converter each.
inline constexpr int kGridColumns = 9;

// Column headers by text key; column 0 (the row number) has none.
inline constexpr std::array<const char*, kGridColumns> kGridHeaderKeys = {"",
                                                                          "DEVICE_NAME_CELL",
                                                                          "MAC_ADDRESS_CELL",
                                                                          "IP_ADDRESS_CELL",
                                                                          "NETMASK_CELL",
                                                                          "GATEWAY_CELL",
                                                                          "PASSWORD_CELL",
                                                                          "MODELO",
                                                                          "COMMAND_PORT_CELL"};

enum GridColumn {
    kColNumber = 0,
    kColDeviceName,
    kColMac,
    kColIp,
    kColNetmask,
    kColGateway,
    kColPassword,
    kColModel,
    kColCommandPort,
};

using GridRow = std::array<std::string, kGridColumns>;

// The cells of the grid's row for `item`, listed `number`-th: the number,
// name, MAC, address, mask, gateway, "YES"/"NO" of `texts` (the main
// window's table) for the password, the model with its firmware, the port.
GridRow GridRowTexts(const TEthernetItem& item, int number, const lang::Language& texts);

// A grid kept in memory, as the window's grid shows the list: header row 0
// (empty here), one empty row while nothing is listed, then a row a
// converter. Tests read it.
class TableGrid final : public ConverterListener {
public:
    // `texts`: the table whose "YES"/"NO" the password column shows
    // (English by default).
    explicit TableGrid(const lang::Language* texts = nullptr);
    ~TableGrid() override;

    void Cleared() override;
    void Listed(const TEthernetItem& item, int number) override;

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const std::string& Cell(int column, int row) const {
        return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }

private:
    std::unique_ptr<lang::Language> english_;  // when no table was given
    const lang::Language* texts_;
    std::vector<GridRow> rows_;
};

}  // namespace corvane::discovery
