// Texts of the message boxes and window menus in Portuguese, Spanish and
// French. English has none: Qt's own texts are used.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr SkinTextRow kRows[] = {
    {"MI_MINCAPTION", "Mi&nimizar", "Mi&nimizar", "&Réduire"},
    {"MI_MAXCAPTION", "Ma&ximizar", "Ma&ximizar", "&Agrandir"},
    {"MI_CLOSECAPTION", "&Fechar", "&Cerrar", "&Fermer"},
    {"MI_RESTORECAPTION", "&Restaurar", "&Restaurar", "&Restaurer"},
    {"MI_MINTOTRAYCAPTION", "Minimizar para &TrayIcon", "Minimizar para &TrayIcon", "Réduire dans la &barre"},
    {"MI_ROLLUPCAPTION", "Ro&lar persiana", "Ro&dar persiana", "Vo&lets roulants"},
    {"MINBUTTON_HINT", "Minimizar", "Minimizar", "Réduire"},
    {"MAXBUTTON_HINT", "Maximizar", "Maximizar", "Agrandir"},
    {"CLOSEBUTTON_HINT", "Fechar", "Salir", "Fermer"},
    {"TRAYBUTTON_HINT", "Minimizar para TrayIcon", "Minimizar para TrayIcon", "Réduire dans la barre"},
    {"ROLLUPBUTTON_HINT", "Rolar persiana", "Rodar persiana", "Volets roulants"},
    {"MENUBUTTON_HINT", "Menu do Sistema", "Menú del Sistema", "Menu système"},
    {"EDIT_UNDO", "Desfazer", "Deshacer", "Défaire"},
    {"EDIT_COPY", "Copiar", "Copiar", "Copier"},
    {"EDIT_CUT", "Recortar", "Recortar", "Couper"},
    {"EDIT_PASTE", "Colar", "Pegar", "Coller"},
    {"EDIT_DELETE", "Excluir", "Eliminar", "Supprimer"},
    {"EDIT_SELECTALL", "Selecionar tudo", "Seleccionar todo", "Sélectionner tout"},
    {"MSG_BTN_YES", "&Sim", "&Sí", "&Oui"},
    {"MSG_BTN_NO", "&Não", "&No", "&Non"},
    {"MSG_BTN_OK", "OK", "Aceptar", "OK"},
    {"MSG_BTN_CANCEL", "Cancelar", "Cancelar", "Annuler"},
    {"MSG_BTN_ABORT", "&Abortar", "&Abortar", "&Abandonner"},
    {"MSG_BTN_RETRY", "Tenta&r novamente", "Intenta&r nuevamente ", "&Réessayer"},
    {"MSG_BTN_IGNORE", "&Ignorar", "&Ignorar", "&Ignorer"},
    {"MSG_BTN_ALL", "&Todos", "&Todos", "&Tout"},
    {"MSG_BTN_NOTOALL", "Nã&o para todos", "N&o para todos", "&Non à tous"},
    {"MSG_BTN_YESTOALL", "&Sim para todos", "&Sí para todos", "&Ou&i à tout"},
    {"MSG_BTN_HELP", "A&juda", "A&yuda", "Ai&de"},
    {"MSG_CAP_WARNING", "Aviso", "Aviso", "Avertissement"},
    {"MSG_CAP_ERROR", "Erro", "Error", "Erreur"},
    {"MSG_CAP_INFORMATION", "Informação", "Información", "Informations"},
    {"MSG_CAP_CONFIRM", "Confirmação", "Confirmación", "Confirmer"},
};
// clang-format on

}  // namespace

// These rows are SkinTextRow, not TextRow: a key and three texts, with no English column. Spanish
// is therefore the third string of a row and French the fourth, against fourth and fifth in the
// windows' tables, so a row copied from one of those needs its English text removed. For
// "EDIT_PASTE" the strings after the key are "Colar", "Pegar" and "Coller". In Qt menu and button
// texts an ampersand marks the next letter as the shortcut, which is why "MI_CLOSECAPTION" has
// "&Fechar" but "CLOSEBUTTON_HINT" has plain "Fechar". The span stays valid for the whole run, as
// the array is static.
std::span<const SkinTextRow> SkinTexts() { return kRows; }

}  // namespace corvane::lang
