// Texts of the password window.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr TextRow kRows[] = {
    {{"FRM_CAPTION", "Senha", "Password", "Contraseña", "Mot de Passe"}},
    {{"BUTTON1", "Cancelar", "Cancel", "Cancelar", "Annuler"}},
    {{"Label", "Insira a senha:", "Enter password:", "Ingrese la contraseña:", "Saisir Mot de Passe :"}},
};
// clang-format on

}  // namespace

std::span<const TextRow> LoginWindowTexts() { return kRows; }

}  // namespace corvane::lang
