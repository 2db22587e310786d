// Texts of the main window.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr TextRow kRows[] = {
    {{"FRM_CAPTION", "Corvane", "Corvane", "Corvane", "Corvane"}},
    {{"NUMBER_CELL", "Número", "Number", "Número", "Numéro"}},
    {{"MAC_ADDRESS_CELL", "Endereço MAC", "MAC Address", "Dirección MAC", "Adresse MAC"}},
    {{"IP_ADDRESS_CELL", "Endereço IP", "IP Address", "Dirección IP", "Adresse IP"}},
    {{"NETMASK_CELL", "Máscara de Rede", "Network Mask", "Máscara de Red", "Masque de réseau"}},
    {{"DEVICE_NAME_CELL", "Descrição", "Description", "Descripción", "Description"}},
    {{"GATEWAY_CELL", "Gateway", "Gateway", "Gateway", "Gateway"}},
    {{"PASSWORD_CELL", "Senha", "Password", "Seña", "Mot de passe"}},
    {{"VERSAO", "Versão", "Version", "Versión", "____fran____"}},
    {{"MODELO", "Modelo", "Model", "Modèle", "Modèle"}},
    {{"COMMAND_PORT_CELL", "Porta de Comando", "Command Port", "Puerta de Comando", "Port de Commande"}},
    {{"MODULE_NAME_CELL", "Modelo", "Model", "Modelo", "Modèle"}},
    {{"BroadButton", "Procurar por Broadcast", "Broadcast Search", "Procurar por Broadcast", "Chercher Broadcast"}},
    {{"ByIpButton", "Procurar por  IP", "IP Search", "Procurar por IP", "Chercher IP"}},
    {{"ConfButton", "Configuração", "Configuration", "Configuración", "Configuration"}},
    {{"RebootButton", "Reiniciar", "Reboot", "Reiniciar", "Redémarrer"}},
    {{"ExitButton", "Sair", "Exit", "Cerrar", "Sortir"}},
    {{"acBusCheck", "Verificar barramento…", "Bus check…", "Verificar bus…", "Vérifier le bus…"}},
    {{"WINSOCK_ERROR", "Não foi possível inicializar API Winsock", "Unable to start API Winsock", "No fue posible iniciar API Winsock", "Il n’a pas été possible de démarrer API Winsock"}},
    {{"HOSTNAME_ERROR", "Não foi possível resolver HostName local", "Unable to solve HostName local", "No fue posible resolver HostName local", "Il n’a pas été possible de résoudre HostName local"}},
    {{"CREATE_SOCKET_ERROR", "Não foi possível criar socket UDP", "Unable to create UDP socket", "No fue posible crear socket UDP", "Il n’a pas été possible de créer socket UDP"}},
    {{"BIND_SOCKET_ERROR", "Não foi possível unir socket com endereço", "Unable to bind socket and address", "No fue posible unir socket con domicilio", "Il n’a pas été possible d’unir socket avec adresse"}},
    {{"BROAD_CONFIG_ERROR", "Erro nas configurações de Broadcast", "Broadcast configuration error", "Error en las configuraciones de Broadcast", "Erreur dans les configurations de Broadcast"}},
    {{"CONFIG_TCP_WEB", "Não é possível configurar este conversor através do Corvane. Consulte o manual do mesmo para maiores informações.", "This converter can not be configured through Corvane. Refer to the manual for more information.", "No es posible configurar este convertidor a través de Corvane. Consulte el manual del usuario para obtener más información.", "Ce convertisseur ne peut pas être configuré via Corvane. Reportez-vous au manuel pour plus d'informations."}},
    {{"SEARCHING", "Procurando...", "Searching...", "Buscando...", "Recherchant..."}},
    {{"WAITING", "Aguarde...", "Wait...", "Aguarde...", "Attendez..."}},
    {{"ERROR", "Erro", "Error", "Error", "Erreur"}},
    {{"YES", "Sim", "Yes", "Sí", "Oui"}},
    {{"NO", "Não", "No", "No", "Non"}},
    {{"NORMAL", "Normal", "Normal", "Normal", "Normal"}},
};
// clang-format on

}  // namespace

// The span covers the 30 rows of this file's own kRows; the unnamed namespace gives the array
// internal linkage, which lets the other tables use the same name without a link conflict. Keys
// are unique only within one table: "FRM_CAPTION" is "Corvane" here but "Configuration" in the
// configuration window's table, so rows from several windows can't share one lookup without also
// keeping the window apart. Similar keys can differ in meaning too: "DEVICE_NAME_CELL" reads
// "Description" here, while "DEVICE_NAME" there reads "Converter Name".
std::span<const TextRow> MainWindowTexts() { return kRows; }

}  // namespace corvane::lang
