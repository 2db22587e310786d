// Texts of the progress window.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// "Label1" to "Label7" are chosen by number (SetLabelNumber); "Label1" and
// "btnCancel" also translate the controls of the same names. The window titles
// of the maker's other programs ("FRM_CAPTION1" to "FRM_CAPTION10") that this
// window's table once carried are left out: nothing here reads them.
// clang-format off
constexpr TextRow kRows[] = {
    {{"Label1", "Enviando dados... aguarde", "Sending data... please wait", "Enviando datos... aguarde", "Envoi des données en cours ..."}},
    {{"Label2", "Recebendo dados... aguarde", "Receiving data... please wait", "Recibiendo datos... aguarde", "Réception des données en cours ..."}},
    {{"Label3", "Salvando dados... aguarde", "Saving data... please wait", "Guardando datos... aguarde", "Sauvegarde des données en cours ..."}},
    {{"Label4", "Carregando dados... aguarde", "Loading data... please wait", "Cargando datos... aguarde", "Téléchargement des données en cours ..."}},
    {{"Label5", "Mudando Caminho", "Change Path", "Cambiar Carpeta", "Changement de chemin en cours"}},
    {{"Label6", "Aguardando conexão...", "Waiting connection...", "Aguardando conexión...", "En attente de connexion ..."}},
    {{"Label7", "Conectando em '%s'. Aguarde...", "Connecting to '%s'. Please wait...", "Conectando en '%s'. Aguarde...", "Connexion à '%s'. S'il vous plaît patienter ..."}},
    {{"btnCancel", "Cancelar", "Cancel", "Cancelar", "Annuler"}},
};
// clang-format on

}  // namespace

std::span<const TextRow> ProgressWindowTexts() { return kRows; }

}  // namespace corvane::lang
