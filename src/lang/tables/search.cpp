// Texts of the searches that the windows' tables do not carry: the bound of
// one search's list, and the command line's column of the local address that
// heard a converter.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr TextRow kRows[] = {
    {{"HEARD_ON", "Ouvido em", "Heard on", "Escuchado en", "Entendu sur"}},
    {{"LIST_LIMIT", "Somente os primeiros %d conversores que responderam estão listados; as demais respostas foram ignoradas.", "Only the first %d converters that answered are listed; further replies were ignored.", "Solo se listan los primeros %d convertidores que respondieron; las demás respuestas fueron ignoradas.", "Seuls les %d premiers convertisseurs qui ont répondu sont listés ; les autres réponses ont été ignorées."}},
};
// clang-format on

}  // namespace

std::span<const TextRow> SearchTexts() { return kRows; }

}  // namespace corvane::lang
