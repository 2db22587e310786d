// Texts of the search-by-IP window.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// "BUTTON1" reaches the component Button1: identifiers ignore letter case.
// The French "Label" text carries no-break spaces before its colons.
// clang-format off
constexpr TextRow kRows[] = {
    {{"FRM_CAPTION", "Procurar por IP", "IP Search", "Procurar por IP", "Rechercher IP"}},
    {{"Label", "Insira o endereço IP: (Ex: 192.168.127.254)", "Enter IP address: (Eg. 192.168.127.254)", "Ingrese el domicilio IP: (Ej: 192.168.127.254)", "Saisir l’adresse IP : (Ex : 192.168.127.254)"}},
    {{"BUTTON1", "Cancelar", "Cancel", "Cancelar", "Annuler"}},
};
// clang-format on

}  // namespace

std::span<const TextRow> InsertIpWindowTexts() { return kRows; }

}  // namespace corvane::lang
