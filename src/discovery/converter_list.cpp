/*
 * Turns a listed converter into the texts of one grid row, and keeps such rows in memory with the
 * converter's number as the row index.
 */
#include "discovery/converter_list.h"

#include "lang/language.h"
#include "lang/tables/tables.h"

namespace corvane::discovery {

GridRow GridRowTexts(const TEthernetItem& item, int number, const lang::Language& texts) {
    return {std::to_string(number),
            item.DeviceName,
            item.MacAddress,
            item.IpAddress,
            item.Netmask,
            item.Gateway,
            texts.GetText(item.HasPassword ? "YES" : "NO"),
            item.ModelText(),
            std::to_string(item.CommandPort)};
}

// english_ is declared before texts_, so the default table exists when texts_ takes its pointer.
TableGrid::TableGrid(const lang::Language* texts)
    : english_(texts == nullptr ? std::make_unique<lang::Language>(lang::MainWindowTexts(), lang::kEnglish) : nullptr),
      texts_(texts == nullptr ? english_.get() : texts) {
    Cleared();
}

TableGrid::~TableGrid() = default;

// Leaves the header and one empty row, which converter 1 then fills without growing the grid.
void TableGrid::Cleared() { rows_.assign(2, GridRow{}); }

void TableGrid::Listed(const TEthernetItem& item, int number) {
    if (number < 1) return;
    const auto row = static_cast<std::size_t>(number);
    // Number 4 right after a clear grows the grid from 2 rows to 5, with rows 1 to 3 empty.
    if (row >= rows_.size()) rows_.resize(row + 1);
    rows_[row] = GridRowTexts(item, number, *texts_);
}

}  // namespace corvane::discovery
