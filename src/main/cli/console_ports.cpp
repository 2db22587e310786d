#include "main/cli/console_ports.h"

#include <algorithm>
#include <ostream>

namespace corvane::cli {
namespace {

// Characters on the screen of a UTF-8 text (one per code point).
std::size_t DisplayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

unsigned ConsoleMessageBox::Show(const std::string& text, const std::string& caption,
                                 ports::MsgKind, unsigned buttons, int) {
    out_ << caption << ": " << text << '\n';
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (buttons & bit) return bit;
    }
    return ports::kMsgOk;
}

void ConsoleProgress::ShowNonModal() { out_ << text_ << std::endl; }

void ConsoleProgress::Finish() {}

void PrintGrid(std::ostream& out, const discovery::TableGrid& grid,
               const std::string (&headers)[discovery::kGridColumns], int deviceCount, bool tsv) {
    using discovery::kGridColumns;
    const int rows = std::min(deviceCount + 1, grid.RowCount());
    auto text = [&](int column, int row) -> const std::string& {
        return row == 0 ? headers[column] : grid.Cell(column, row);
    };
    if (tsv) {
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < kGridColumns; ++column) {
                out << (column ? "\t" : "") << text(column, row);
            }
            out << '\n';
        }
        return;
    }
    std::size_t widths[kGridColumns] = {};
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(text(column, row)));
        }
    }
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < kGridColumns; ++column) {
            const std::string& cell = text(column, row);
            if (column) line += "  ";
            line += cell;
            line.append(widths[column] - DisplayWidth(cell), ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

}  // namespace corvane::cli
