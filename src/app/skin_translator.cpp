/*
 * Answers Qt's requests for a text by matching the context and the source text against a fixed
 * table, then fetching the row's key from the skin texts. A null string comes back for whatever
 * the table does not list, and Qt then goes on to its next translator or shows the source text
 * itself.
 */
#include "app/skin_translator.h"

#include <cstring>

namespace corvane::app {
namespace {

struct Mapping {
    const char* context;  // nullptr: any context
    const char* source;
    const char* key;
};

// Qt's source texts (Qt 6) and the skin texts that replace them.
constexpr Mapping kMappings[] = {
    {"QLineEdit", "&Undo", "EDIT_UNDO"},
    {"QLineEdit", "Cu&t", "EDIT_CUT"},
    {"QLineEdit", "&Copy", "EDIT_COPY"},
    {"QLineEdit", "&Paste", "EDIT_PASTE"},
    {"QLineEdit", "Delete", "EDIT_DELETE"},
    {"QLineEdit", "Select All", "EDIT_SELECTALL"},
    {"QWidgetTextControl", "&Undo", "EDIT_UNDO"},
    {"QWidgetTextControl", "Cu&t", "EDIT_CUT"},
    {"QWidgetTextControl", "&Copy", "EDIT_COPY"},
    {"QWidgetTextControl", "&Paste", "EDIT_PASTE"},
    {"QWidgetTextControl", "Delete", "EDIT_DELETE"},
    {"QWidgetTextControl", "Select All", "EDIT_SELECTALL"},
    {"QPlatformTheme", "OK", "MSG_BTN_OK"},
    {"QPlatformTheme", "Cancel", "MSG_BTN_CANCEL"},
    {"QPlatformTheme", "&Yes", "MSG_BTN_YES"},
    {"QPlatformTheme", "&No", "MSG_BTN_NO"},
    {"QPlatformTheme", "Yes to &All", "MSG_BTN_YESTOALL"},
    {"QPlatformTheme", "N&o to All", "MSG_BTN_NOTOALL"},
    {"QPlatformTheme", "Abort", "MSG_BTN_ABORT"},
    {"QPlatformTheme", "Retry", "MSG_BTN_RETRY"},
    {"QPlatformTheme", "Ignore", "MSG_BTN_IGNORE"},
    {"QPlatformTheme", "Help", "MSG_BTN_HELP"},
};

}  // namespace

QString SkinTranslator::translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                                  int /*n*/) const {
    // std::strcmp must not be given a null pointer, so these tests come before the search.
    if (texts_.IsEmpty() || context == nullptr || sourceText == nullptr) return {};
    for (const Mapping& m : kMappings) {
        // Both strings must match to the letter, "&" included: "Cu&t" in QLineEdit gives EDIT_CUT,
        // while "Cut" finds no row.
        if (std::strcmp(m.context, context) != 0 || std::strcmp(m.source, sourceText) != 0) continue;
        return QString::fromStdString(texts_.Text(m.key));
    }
    return {};
}

}  // namespace corvane::app
