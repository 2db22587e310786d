// Texts of the bus check window.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// The rows named after a control are its caption; the others are put
// together by the window ("%1", "%2" stand for numbers, addresses and
// lists). The summary of a scan says in English what the command line's
// summary says, piece by piece; a piece that follows another starts with
// its own separator ("; ", and " ; " in French). French texts carry no-break
// spaces before their colons and semicolons.
// clang-format off
constexpr TextRow kRows[] = {
    {{"FRM_CAPTION", "Verificação do barramento", "Bus check", "Verificación del bus", "Vérification du bus"}},
    {{"CONVERTER", "Conversor %1 (%2) em %3", "Converter %1 (%2) at %3", "Convertidor %1 (%2) en %3", "Convertisseur %1 (%2) à %3"}},
    {{"DATA_PORT", ": porta de operação %1, %2 baud", ": operation port %1, %2 baud", ": puerta de operación %1, %2 baudios", " : port d’opération %1, %2 bauds"}},
    {{"READING", "Lendo as configurações do conversor...", "Reading the converter's settings...", "Leyendo las configuraciones del convertidor...", "Lecture des paramètres du convertisseur..."}},
    {{"READ_FAILED", "Não foi possível ler as configurações do conversor: %1", "The converter's settings could not be read: %1", "No fue posible leer las configuraciones del convertidor: %1", "Impossible de lire les paramètres du convertisseur : %1"}},
    {{"IP_FILTER", "O filtro IP do conversor aceita conexões de dados somente de %1 a %2; este PC é %3", "The converter's IP filter accepts data connections only from %1 to %2; this PC is %3", "El filtro IP del convertidor acepta conexiones de datos solo de %1 a %2; este PC es %3", "Le filtre IP du convertisseur n’accepte les connexions de données que de %1 à %2 ; ce PC est %3"}},
    {{"NO_DATA_PORT", "O conversor não informa uma porta de operação utilizável (%1)", "The converter reports no usable operation port (%1)", "El convertidor no informa una puerta de operación utilizable (%1)", "Le convertisseur n’indique aucun port d’opération utilisable (%1)"}},
    {{"READY", "Pronto", "Ready", "Listo", "Prêt"}},
    {{"STOPPING", "Parando...", "Stopping...", "Deteniendo...", "Arrêt..."}},
    {{"SCANNING", "Consultando os escravos...", "Asking the slaves...", "Consultando los esclavos...", "Interrogation des esclaves..."}},
    {{"SENDING", "Enviando...", "Sending...", "Enviando...", "Envoi..."}},
    {{"SETTING_SPEED", "Gravando %1 baud e reiniciando o conversor...", "Setting %1 baud and restarting the converter...", "Grabando %1 baudios y reiniciando el convertidor...", "Écriture de %1 bauds et redémarrage du convertisseur..."}},
    {{"PROBING_SPEED", "Consultando os escravos a %1 baud...", "Asking the slaves at %1 baud...", "Consultando los esclavos a %1 baudios...", "Interrogation des esclaves à %1 bauds..."}},

    {{"gbScan", "  Varredura de escravos", "  Slave scan", "  Escaneo de esclavos", "  Balayage des esclaves"}},
    {{"lbSlaves", "Escravos:", "Slaves:", "Esclavos:", "Esclaves :"}},
    {{"lbTo", "a", "to", "a", "à"}},
    {{"lbFunction", "Função:", "Function:", "Función:", "Fonction :"}},
    {{"FUNCTION_3", "3 - Ler registradores holding", "3 - Read holding registers", "3 - Leer registros holding", "3 - Lire les registres de maintien"}},
    {{"FUNCTION_4", "4 - Ler registradores de entrada", "4 - Read input registers", "4 - Leer registros de entrada", "4 - Lire les registres d’entrée"}},
    {{"FUNCTION_17", "17 - Informar ID do servidor", "17 - Report server ID", "17 - Informar ID del servidor", "17 - Identifiant du serveur"}},
    {{"FUNCTION_43", "43 - Identificação do dispositivo", "43 - Device identification", "43 - Identificación del dispositivo", "43 - Identification de l’appareil"}},
    {{"lbRegister", "Registrador:", "Register:", "Registro:", "Registre :"}},
    {{"lbCount", "Quantidade:", "Count:", "Cantidad:", "Nombre :"}},
    {{"lbTimeout", "Tempo de resposta (ms):", "Reply time-out (ms):", "Tiempo de respuesta (ms):", "Délai de réponse (ms) :"}},
    {{"btScanStart", "Iniciar", "Start", "Iniciar", "Démarrer"}},
    {{"btScanStop", "Parar", "Stop", "Detener", "Arrêter"}},
    {{"SLAVE_COLUMN", "Escravo", "Slave", "Esclavo", "Esclave"}},
    {{"STATE_COLUMN", "Estado", "State", "Estado", "État"}},
    {{"LATENCY_COLUMN", "Latência (ms)", "Latency (ms)", "Latencia (ms)", "Latence (ms)"}},
    {{"SAID_COLUMN", "Resposta", "What it said", "Respuesta", "Réponse"}},
    {{"ANSWERED", "respondeu", "answered", "respondió", "a répondu"}},
    {{"EXCEPTION", "exceção %1", "exception %1", "excepción %1", "exception %1"}},
    {{"SILENT", "em silêncio", "silent", "en silencio", "muet"}},
    {{"GARBLED", "ilegível", "garbled", "ilegible", "illisible"}},
    {{"CONFIRM_SCAN", "A varredura envia pedidos de leitura ao barramento como um segundo mestre, ao lado do mestre da instalação (um SCADA, um CLP): se ele estiver consultando o barramento, pode ver colisões ou tempos esgotados enquanto isso. Continuar?", "A scan puts a second master on the bus, beside the site's own (a SCADA, a PLC): a master already polling it may see collisions or time-outs meanwhile. Go on?", "El escaneo pone un segundo maestro en el bus, junto al de la instalación (un SCADA, un PLC): si este ya lo está consultando, puede ver colisiones o tiempos agotados mientras tanto. ¿Continuar?", "Le balayage met un second maître sur le bus, à côté de celui du site (un SCADA, un automate) : un maître qui l’interroge déjà peut voir des collisions ou des délais dépassés pendant ce temps. Continuer ?"}},

    {{"NONE_ANSWERED", "nenhum escravo respondeu de %1 consultados", "no slave answered of %1 asked", "ningún esclavo respondió de %1 consultados", "aucun esclave n’a répondu sur %1 interrogés"}},
    {{"ONE_ANSWERED", "1 escravo respondeu: %1", "1 slave answered: %1", "1 esclavo respondió: %1", "1 esclave a répondu : %1"}},
    {{"MANY_ANSWERED", "%1 escravos responderam: %2", "%1 slaves answered: %2", "%1 esclavos respondieron: %2", "%1 esclaves ont répondu : %2"}},
    {{"WITH_EXCEPTION", "; com exceção: %1", "; with an exception: %1", "; con excepción: %1", " ; avec une exception : %1"}},
    {{"ONE_GARBLED", "; 1 resposta ilegível: verifique a velocidade (baud rate)", "; 1 garbled reply: check the baud rate", "; 1 respuesta ilegible: verifique la velocidad (baud rate)", " ; 1 réponse illisible : vérifiez la vitesse (baud rate)"}},
    {{"MANY_GARBLED", "; %1 respostas ilegíveis: verifique a velocidade (baud rate)", "; %1 garbled replies: check the baud rate", "; %1 respuestas ilegibles: verifique la velocidad (baud rate)", " ; %1 réponses illisibles : vérifiez la vitesse (baud rate)"}},
    {{"AND_WIRING", " e a fiação (dois escravos no mesmo endereço, falta de um terminador)", " and the wiring (two slaves on one address, a missing terminator)", " y el cableado (dos esclavos en una misma dirección, falta de un terminador)", " et le câblage (deux esclaves à la même adresse, une terminaison manquante)"}},
    {{"LATE_BYTES", "; %1 bytes chegaram atrasados: aumente o tempo de resposta", "; %1 bytes came late: raise the reply time-out", "; %1 bytes llegaron tarde: aumente el tiempo de respuesta", " ; %1 octets sont arrivés en retard : augmentez le délai de réponse"}},
    {{"ASKED_IN", " (%1 consultados em %2 s)", " (%1 asked in %2 s)", " (%1 consultados en %2 s)", " (%1 interrogés en %2 s)"}},
    {{"INTERRUPTED", " (interrompida)", " (interrupted)", " (interrumpido)", " (interrompu)"}},

    {{"FAILED_REFUSED", "A porta de dados %1 recusou a conexão: ninguém escuta ali, ou ela aceita um cliente por vez e outro (o mestre da instalação?) a ocupa", "The data port %1 refused the connection: nothing listens there, or it takes one client at a time and another (the site's master?) holds it", "La puerta de datos %1 rechazó la conexión: nadie escucha allí, o acepta un cliente a la vez y otro (¿el maestro de la instalación?) la ocupa", "Le port de données %1 a refusé la connexion : personne n’y écoute, ou il n’accepte qu’un client à la fois et un autre (le maître du site ?) l’occupe"}},
    {{"FAILED_TIMED_OUT", "A porta de dados %1 não aceitou uma conexão a tempo", "The data port %1 did not accept a connection in time", "La puerta de datos %1 no aceptó una conexión a tiempo", "Le port de données %1 n’a pas accepté de connexion à temps"}},
    {{"FAILED_CLOSED_AT_ONCE", "A porta de dados fechou a conexão assim que ela foi aberta: ela aceita um cliente por vez, e outro (o mestre da instalação?) pode ocupá-la, ou o filtro IP do conversor exclui este computador", "The data port closed the connection as soon as it was opened: it takes one client at a time, and another (the site's master?) may hold it, or the converter's IP filter keeps this computer out", "La puerta de datos cerró la conexión apenas fue abierta: acepta un cliente a la vez, y otro (¿el maestro de la instalación?) puede ocuparla, o el filtro IP del convertidor excluye este computador", "Le port de données a fermé la connexion dès son ouverture : il n’accepte qu’un client à la fois, et un autre (le maître du site ?) peut l’occuper, ou le filtre IP du convertisseur exclut cet ordinateur"}},
    {{"FAILED_DROPPED", "O conversor fechou a conexão de dados: outro cliente pode ter tomado a porta de dados, e o mestre da instalação pode tê-la perdido também", "The converter closed the data connection: another client may have taken the data port, and the site's master may have lost it too", "El convertidor cerró la conexión de datos: otro cliente puede haber tomado la puerta de datos, y el maestro de la instalación puede haberla perdido también", "Le convertisseur a fermé la connexion de données : un autre client a pu prendre le port de données, et le maître du site a pu le perdre aussi"}},
    {{"FAILED_OTHER", "Erro na porta de dados %1: %2", "Error on the data port %1: %2", "Error en la puerta de datos %1: %2", "Erreur sur le port de données %1 : %2"}},

    {{"gbSend", "  Envio e recepção direta", "  Raw send/receive", "  Envío y recepción directa", "  Envoi et réception bruts"}},
    {{"rbHex", "Hex", "Hex", "Hex", "Hex"}},
    {{"rbText", "Texto", "Text", "Texto", "Texte"}},
    {{"cbAppendCrc", "Acrescentar CRC", "Append CRC", "Agregar CRC", "Ajouter le CRC"}},
    {{"lbWait", "Espera (ms):", "Wait (ms):", "Espera (ms):", "Attente (ms) :"}},
    {{"btSend", "Enviar", "Send", "Enviar", "Envoyer"}},
    {{"TIME_COLUMN", "Tempo (s)", "Time (s)", "Tiempo (s)", "Temps (s)"}},
    {{"DIRECTION_COLUMN", "Sentido", "Direction", "Sentido", "Sens"}},
    {{"HEX_COLUMN", "Hex", "Hex", "Hex", "Hex"}},
    {{"TEXT_COLUMN", "Texto", "Text", "Texto", "Texte"}},
    {{"SENT", "enviado", "sent", "enviado", "envoyé"}},
    {{"RECEIVED", "recebido", "received", "recibido", "reçu"}},
    {{"BAD_HEX", "Digite pares de dígitos hexadecimais (ex.: 01 03 00 00 00 01)", "Type pairs of hexadecimal digits (e.g. 01 03 00 00 00 01)", "Escriba pares de dígitos hexadecimales (ej.: 01 03 00 00 00 01)", "Saisissez des paires de chiffres hexadécimaux (ex. : 01 03 00 00 00 01)"}},
    {{"NOTHING_TO_SEND", "Nada a enviar", "Nothing to send", "Nada que enviar", "Rien à envoyer"}},
    {{"NOTHING_BACK", "Nada voltou em %1 ms", "Nothing came back within %1 ms", "Nada volvió en %1 ms", "Rien n’est revenu en %1 ms"}},
    {{"VALID_REPLY", "Resposta Modbus válida do escravo %1, função %2", "A valid Modbus reply from slave %1, function %2", "Respuesta Modbus válida del esclavo %1, función %2", "Réponse Modbus valide de l’esclave %1, fonction %2"}},
    {{"REPLY_EXCEPTION", ": exceção %1", ": exception %1", ": excepción %1", " : exception %1"}},
    {{"REPLY_REGISTERS", ": registradores %1", ": registers %1", ": registros %1", " : registres %1"}},
    {{"INVALID_REPLY", "O que voltou não é uma resposta Modbus válida a isso (verifique a velocidade e a fiação)", "What came back is no valid Modbus reply to it (check the baud rate and the wiring)", "Lo que volvió no es una respuesta Modbus válida a eso (verifique la velocidad y el cableado)", "Ce qui est revenu n’est pas une réponse Modbus valide (vérifiez la vitesse et le câblage)"}},
    {{"VALID_FRAME", "O que voltou é um quadro Modbus válido (CRC correto)", "What came back is a valid Modbus frame (its CRC is right)", "Lo que volvió es un cuadro Modbus válido (CRC correcto)", "Ce qui est revenu est une trame Modbus valide (CRC correct)"}},
    {{"INVALID_FRAME", "O que voltou não é um quadro Modbus válido", "What came back is no valid Modbus frame", "Lo que volvió no es un cuadro Modbus válido", "Ce qui est revenu n’est pas une trame Modbus valide"}},

    {{"gbSpeed", "  Busca de velocidade", "  Speed finder", "  Búsqueda de velocidad", "  Recherche de vitesse"}},
    {{"lbSpeeds", "Velocidades:", "Speeds:", "Velocidades:", "Vitesses :"}},
    {{"cbKeepSpeed", "Manter a velocidade encontrada", "Keep the speed found", "Mantener la velocidad encontrada", "Garder la vitesse trouvée"}},
    {{"btSpeedStart", "Iniciar", "Start", "Iniciar", "Démarrer"}},
    {{"btSpeedStop", "Parar", "Stop", "Detener", "Arrêter"}},
    {{"SPEED_COLUMN", "Velocidade", "Speed", "Velocidad", "Vitesse"}},
    {{"ANSWERED_COLUMN", "Responderam", "Answered", "Respondieron", "Ont répondu"}},
    {{"GARBLED_COLUMN", "Ilegíveis", "Garbled", "Ilegibles", "Illisibles"}},
    {{"SILENT_COLUMN", "Em silêncio", "Silent", "En silencio", "Muets"}},
    {{"SLAVES_COLUMN", "Escravos", "Slaves", "Esclavos", "Esclaves"}},
    {{"FIXED_SPEED", "A velocidade serial de um conversor de primeira geração é fixa (9600 baud): não há velocidade a procurar.", "A first-generation converter's serial speed is fixed (9600 baud): there is no speed to find.", "La velocidad serial de un convertidor de primera generación es fija (9600 baudios): no hay velocidad que buscar.", "La vitesse série d’un convertisseur de première génération est fixe (9600 bauds) : il n’y a pas de vitesse à chercher."}},
    {{"BAD_SPEEDS", "Digite velocidades de 300 a 4000000 separadas por vírgulas (ex.: 1200,2400,9600)", "Type speeds of 300 to 4000000 separated by commas (e.g. 1200,2400,9600)", "Escriba velocidades de 300 a 4000000 separadas por comas (ej.: 1200,2400,9600)", "Saisissez des vitesses de 300 à 4000000 séparées par des virgules (ex. : 1200,2400,9600)"}},
    {{"CONFIRM_SPEED", "A busca grava cada velocidade no conversor e o reinicia a cada uma, e consulta os escravos da varredura como um segundo mestre no barramento. Ao final, a velocidade do próprio conversor é gravada de volta (a menos que “Manter a velocidade encontrada” esteja marcado). Continuar?", "The speed finder writes each speed to the converter and restarts it for each, and asks the scan's slaves as a second master on the bus. At the end the converter's own speed is written back (unless “Keep the speed found” is checked). Go on?", "La búsqueda graba cada velocidad en el convertidor y lo reinicia en cada una, y consulta los esclavos del escaneo como un segundo maestro en el bus. Al final, la velocidad del propio convertidor se graba de vuelta (a menos que “Mantener la velocidad encontrada” esté marcado). ¿Continuar?", "La recherche écrit chaque vitesse dans le convertisseur et le redémarre à chacune, et interroge les esclaves du balayage en tant que second maître sur le bus. À la fin, la vitesse propre du convertisseur est réécrite (sauf si « Garder la vitesse trouvée » est coché). Continuer ?"}},
    {{"SPEED_FOUND", "O barramento responde a %1 baud", "The bus answers at %1 baud", "El bus responde a %1 baudios", "Le bus répond à %1 bauds"}},
    {{"SPEED_NONE", "Nenhuma velocidade testada fez um escravo responder", "No speed tried made a slave answer", "Ninguna velocidad probada hizo responder a un esclavo", "Aucune vitesse essayée n’a fait répondre un esclave"}},
    {{"SPEED_RESTORED", "; o conversor voltou a %1 baud", "; the converter is back at %1 baud", "; el convertidor volvió a %1 baudios", " ; le convertisseur est revenu à %1 bauds"}},
    {{"SPEED_STAYS", "; o conversor continua a %1 baud", "; the converter stays at %1 baud", "; el convertidor sigue a %1 baudios", " ; le convertisseur reste à %1 bauds"}},
    {{"SPEED_KEPT", "; o conversor foi deixado a %1 baud", "; the converter was left at %1 baud", "; el convertidor quedó a %1 baudios", " ; le convertisseur a été laissé à %1 bauds"}},
    {{"WRITE_FAILED", "A velocidade %1 não pôde ser gravada: %2", "The speed %1 could not be set: %2", "La velocidad %1 no pudo ser grabada: %2", "La vitesse %1 n’a pas pu être écrite : %2"}},
    {{"RESTORE_FAILED", "A velocidade do próprio conversor (%1) não pôde ser gravada de volta: %2", "The converter's own speed (%1) could not be set back: %2", "La velocidad del propio convertidor (%1) no pudo ser grabada de vuelta: %2", "La vitesse propre du convertisseur (%1) n’a pas pu être réécrite : %2"}},

    {{"btClose", "Fechar", "Close", "Cerrar", "Fermer"}},
};
// clang-format on

}  // namespace

// The table has static storage, so the span, and a Language built on it, stay valid for the whole
// run. A new row needs all five strings in the order identifier, Portuguese, English, Spanish,
// French: the language number is the column index, and a string left out would be a null pointer
// that GetText turns into a string_view, which is undefined. Identifiers must differ in more than
// letter case, since the first match hides later ones. GetText returns "%1" and the other
// placeholders as they stand, so each translation must keep the same numbers, though their order
// in the sentence may change.
std::span<const TextRow> BusCheckWindowTexts() { return kRows; }

}  // namespace corvane::lang
