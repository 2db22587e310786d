// Texts of the configuration window.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr TextRow kRows[] = {
    {{"FRM_CAPTION", "Configuração", "Configuration", "Configuración", "Configuration"}},
    {{"SAVE_DATA", "Os dados foram salvos com sucesso", "Data saved successfully", "Los datos fueron salvados con éxito", "Les données ont été sauvegardées avec succès"}},
    {{"NAO_SALVAR_DADOS", "Não foi possível enviar os dados", "Não foi possível enviar os dados (ing)", "Não foi possível enviar os dados (esp)", "Não foi possível enviar os dados (fra)"}},
    {{"REBOOT", "Para utilizar as novas modificações é preciso reiniciar o conversor.", "To use the new changes you need to restart the converter.", "Para utilizar las nuevas modificaciones es preciso reiniciar el convertidor.", "Pour utiliser les nouvelles modifications il est nécessaire de redémarrer le convertisseur."}},
    {{"WRONG_PASSWORD", "Senha inválida", "Invalid password", "Contraseña inválida", "Mot de passe invalide"}},
    {{"ERROR", "Erro", "Error", "Error", "Erreur"}},
    {{"CONNECT_ERROR", "Não foi possível conectar no conversor", "Unable to connect to converter", "No fue posible conectar en el convertidor", "Il n’a pas été possible de connecter au convertisseur"}},
    {{"TIME_OUT", "Conversor excedeu tempo de resposta", "Converter exceeded the response time", "El Convertidor excedió el tiempo de respuesta", "Convertisseur a dépassé le temps de réponse"}},
    {{"WRONG_VALUE", "Valor errado: ", "Wrong value: ", "Valor incorrecto: ", "Valeur erronée :"}},
    {{"MAC_ADDRESS", "Endereço MAC", "MAC Address", "Dirección MAC", "Adresse MAC"}},
    {{"IP_ADDRESS", "Endereço IP", "IP Address", "Dirección IP", "Adresse IP"}},
    {{"NETMASK", "Máscara de Rede", "Network Mask", "Máscara de Red", "Masque de Réseau"}},
    {{"DEVICE_NAME", "Nome Conversor", "Converter Name", "Nombre Conversor", "Nom Convertisseur"}},
    {{"GATEWAY", "Gateway", "Gateway", "Gateway", "Gateway"}},
    {{"PASSWORD", "Código Acesso", "Access Code", "Código Acceso", "Code d’accès"}},
    {{"DEVICE_MODE", "Modo Conversor", "Conveter Mode", "Modo Conversor", "Mode Convertisseur"}},
    {{"COMMAND_PORT", "Porta de Comando", "Command Port", "Puerta de Comando", "Port de Commande"}},
    {{"MODULE_NAME", "Nome Módulo", "Module Name", "Nobre Módulo", "Nom Module"}},
    {{"IP_MODE", "Modo IP", "IP Type", "Modo IP", "Mode IP"}},
    {{"LISTEN_PORT", "Porta de Operação", "Operation Port", "Puerta de Operación", "Port d’Opération"}},
    {{"IP_FILTERING", "Filtro IP", "IP Filter", "Filtro IP", "Filtre IP"}},
    {{"START_END_IP", "IP Inicial ou Final", "Initial IP or Final IP", "IP Inicial o Final", "IP Initial ou Final"}},
    {{"COMMUNICATION_ERROR", "Erro na comunicação", "Communication Error", "Error en la comunicación", "Erreur dans la communication"}},
    {{"CANT_BE_NULL", "Nome do Conversor não pode ser nulo", "Converter name cannot be blank", "Nombre del Convertidor no puede ser nulo", "Nom du convertisseur ne peut pas être nul"}},
    {{"START_IP", "IP Inicial", "Initial IP", "IP Inicial", "IP Initial"}},
    {{"END_IP", "IP Final", "Final IP", "IP Final", "IP Final"}},
    {{"bsSkinSpeedButton", "Voltar Configurações", "Reset Settings", "Volver a Configuraciones", "Revenir Configuration"}},
    {{"Button1", "Cancelar", "Cancel", "Cancelar", "Annuler"}},
    {{"GroupBox", "  Configurações de Rede", "  Network Configurations", "  Configuraciones de Red", "  Configurations de Réseau"}},
    {{"gbIpFiltering", "  Utilizar Filtro de IP", "  Use IP Filter", "  Utilizar Filtro de IP", "  Utiliser Filtre IP"}},
    {{"Label4", "IP Inicial:", "Initial IP:", "IP Inicial:", "IP Initial :"}},
    {{"Label5", "IP Final:", "Final IP:", "IP Final:", "IP Final :"}},
    {{"Label8", "Máscara de Rede:", "Network Mask:", "Máscara de Red:", "Masque de Réseau :"}},
    {{"Label9", "Gateway:", "Gateway:", "Gateway:", "Gateway :"}},
    {{"Label11", "Porta de Operação:", "Operation Port:", "Puerta de Operación:", "Port d’Opération :"}},
    {{"Label7", "Endereço IP:", "IP Address:", "Dirección IP:", "Adresse IP :"}},
    {{"Label6", "Modo IP:", "IP Type:", "Modo IP:", "Mode IP :"}},
    {{"bsSkinGroupBox", "  Configurações Básicas", "  Basic Configuration", "  Configuraciones Básicas", "  Configurations de Base"}},
    {{"Label14", "Modelo:", "Model:", "Modelo:", "Modèle :"}},
    {{"Label13", "Firmware:", "Firmware:", "Firmware:", "Firmware :"}},
    {{"Label12", "Descrição:", "Description:", "Descripción:", "Description :"}},
    {{"bsSkinSpeedButton2", "Salvar Modificações", "Save Changes", "Guardar Alteraciones", "Sauvegarder Modifications"}},
    {{"GroupBox1", "  Configurações de Autenticação", "  Authentication Configuration", "  Configuraciones de Autenticación", "  Configurations d’Authentification"}},
    {{"Label", "Senha Antiga:", "Old Password:", "Contraseña Antigua:", "Ancien Mot de Passe :"}},
    {{"Label1", "Nova Senha:", "New Password:", "Nueva Contraseña:", "Nouveau Mot de Passe :"}},
    {{"Label2", "Confirmar Senha:", "Retype Password:", "Confirmar Contraseña:", "Confirmer Mot de Passe :"}},
    {{"Label10", "Porta de Comando:", "Command Port:", "Puerta de Comando:", "Port de Commande :"}},
    {{"STATIC_IP", "IP Estático", "Static IP", "IP Estático", "IP Statique"}},
    {{"CONNECTING", "Conectando ...", "Connecting ...", "Conectando ...", "Connexion ..."}},
};
// clang-format on

}  // namespace

// The fixed array converts implicitly to a span, so the element count, 49 here, comes from kRows
// itself and follows when a row is added or removed. Nothing is copied: the span points at
// constants with static storage, valid for the whole run. A row holds the key, then Portuguese,
// English, Spanish and French, and swapping two strings still compiles. Several wordings exist
// twice, since "NETMASK" gives "Network Mask" while "Label8" gives "Network Mask:", so a changed
// term must be edited in both rows. Keys ignore letter case, so a new "BUTTON1" would clash with
// "Button1".
std::span<const TextRow> ConfigWindowTexts() { return kRows; }

}  // namespace corvane::lang
