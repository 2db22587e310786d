// What discovery needs from the windows: the progress window and the grid of
// converters. The windows implement these; tests and the command line have
// their own implementations.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace corvane::discovery {

class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void SetLabelNumber(int number) = 0;  // -1 leaves the label alone
    virtual void SetCancelVisible(bool visible) = 0;
    virtual void SetInfinite(bool infinite) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void ShowNonModal() = 0;
    virtual bool IsCancelled() = 0;
    virtual void Finish() = 0;
};

// The grid: row 0 is the header, rows 1 to the device count one converter each.
inline constexpr int kGridColumns = 9;

// Column headers by text key; column 0 (the row number) has none.
inline constexpr std::array<const char*, kGridColumns> kGridHeaderKeys = {
    "", "DEVICE_NAME_CELL", "MAC_ADDRESS_CELL", "IP_ADDRESS_CELL", "NETMASK_CELL",
    "GATEWAY_CELL", "PASSWORD_CELL", "MODELO", "COMMAND_PORT_CELL"};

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

class DeviceGrid {
public:
    virtual ~DeviceGrid() = default;
    virtual int RowCount() const = 0;
    virtual void SetRowCount(int rows) = 0;
    virtual void SetCell(int column, int row, const std::string& text) = 0;
    // A batch of rows listed together: between the two calls a grid may hold
    // back the rows added and show them, all at once, at the end.
    virtual void BeginRows() {}
    virtual void EndRows() {}
};

// A grid kept in memory: the command line prints it, tests read it.
class TableGrid final : public DeviceGrid {
public:
    TableGrid() { SetRowCount(2); }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    void SetRowCount(int rows) override { rows_.resize(rows < 0 ? 0 : static_cast<std::size_t>(rows)); }
    void SetCell(int column, int row, const std::string& text) override {
        if (row >= 0 && row < RowCount() && column >= 0 && column < kGridColumns) {
            rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
    }
    const std::string& Cell(int column, int row) const {
        return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }

private:
    std::vector<std::array<std::string, kGridColumns>> rows_;
};

}  // namespace corvane::discovery
