// The crash reporter's texts in the four languages, in the order in which
// the data module adds them.
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

// clang-format off
constexpr TextRow kRows[] = {
    {{"BTN_CONTINUE", "Continuar", "Continue", "Continuar", "Continuer"}},
    {{"BTN_SKIP", "Ignorar", "Skip", "Ignorar", "Ignorer"}},
    {{"BTN_CANCEL", "Cancelar", "Cancel", "Cancelar", "Annuler"}},
    {{"CONTACT_CAPTION", "Informações do Contato", "Contact Information", "Informaciones de Contacto", "Informations du Contact"}},
    {{"CONTACT_TITLE", "Contato", "Contact", "Contacto", "Contact"}},
    {{"CONTACT_NAME", "Seu nome:", "Your name:", "Su nombre:", "Votre nom :"}},
    {{"CONTACT_MAIL", "Seu e-mail:", "Your email:", "Su e-mail:", "Votre e-mail :"}},
    {{"CONTACT_COMPANY", "Sua empresa:", "Your company:", "Su empresa:", "Votre entreprise :"}},
    {{"CONTACT_LOCATION", "Sua localização:", "Your location:", "Su localización:", "Vos coordonnées :"}},
    {{"CONTACT_FONE", "Seu telefone:", "Your fone:", "Su teléfono:", "Votre téléphone :"}},
    {{"CONTACT_MEM_CHECK", "Lembrar cadastro", "Remember me", "Recordar registro", "Rappel du registre"}},
    {{"DETAIL_CAPTION", "Detalhes do Erro", "Error Details", "Detalles del Error", "Détails de l’Erreur"}},
    {{"DETAIL_TITLE", "Detalhes", "Details", "Detalles", "Détails"}},
    {{"DETAIL_DESCRIPTION", "Como aconteceu este erro? Se possível, identifique um passo-a-passo para gerar novamente o erro.", "How happened this error? If possible, identifies a step-by-step to generate the error again.", "¿Como aconteció este error? Si es posible, identifique un paso a paso para generar nuevamente el error.", "Comment cette erreur s’est-elle produite ? Si possible, identifiez-la en précisant les étapes pour générer à nouveau l’erreur."}},
    {{"IMAGE_CAPTION", "Imagem do erro", "Screenshot Configuration", "Imagen del error", "Image de l’erreur"}},
    {{"IMAGE_TITLE", "Imagem", "Screenshot", "Imagen", "Screenshot"}},
    {{"IMAGE_ATTACH", "Enviar a imagem do erro", "Attach a screenshot to the bug report", "Enviar la imagen de error", "Envoyer l’image de l’erreur"}},
    {{"IMAGE_EDIT", "(clique para editar)", "(click to edit image)", "(haga clic para editar)", "(cliquez pour éditer)"}},
    {{"EXP_TitleBar", "Ocorrência em %appname%", "Occurrence in %appname%", "Ocurrencia en %appname%", "Événement en %appname%"}},
    {{"EXP_FrozenMsg", "A aplicação está aparentemente travada.", "The application seems to be frozen.", "La aplicación está aparentemente bloqueada.", "L’application est apparemment bloquée."}},
    {{"EXP_BitFaultMsg", "O arquivo \"%modname%\" aparentemente está corrompido!", "The file \"%modname%\" seems to be corrupt!", "¡El archivo \"%modname%\" aparentemente está corrompido!", "Le fichier \"%modname%\" est apparemment corrompu !"}},
    {{"EXP_SendBtnCaption", "Enviar para Brenmoor...", "Send to Brenmoor...", "Enviar para Brenmoor.", "Envoyer à Brenmoor..."}},
    {{"EXP_SaveBtnCaption", "Salvar erro...", "Save bug report...", "Archivar error...", "Sauvegarder l’erreur..."}},
    {{"EXP_PrintBtnCaption", "Imprimir erro...", "Print bug report...", "Imprimir error...", "Imprimer l’erreur..."}},
    {{"EXP_ShowBtnCaption", "Descrição...", "Show bug report", "Descripción...", "Description..."}},
    {{"EXP_ContinueBtnCaption", "Continuar", "Continue application", "Continuar", "Poursuivre l'application"}},
    {{"EXP_RestartBtnCaption", "Reiniciar aplicativo", "Restart application", "Reiniciar aplicativo", "Redémarrer l’application"}},
    {{"EXP_CloseBtnCaption", "Fechar aplicativo", "Close application", "Cerrar aplicativo", "Fermer l’application"}},
    {{"EXP_DetailsBtnCaption", "Detalhes", "&Details", "Detalles", "&Détails"}},
    {{"EXP_PleaseWaitTitle", "Informação", "Information", "Información", "Information"}},
    {{"EXP_PleaseWaitText", "Por favor aguarde...", "Please wait a moment...", "Por favor aguarde...", "Veuillez attendre..."}},
    {{"EXP_MailSubject", "Relatório de Erro", "Bug report", "Informe del Error", "Rapport de l’Erreur"}},
    {{"EXP_MailBody", "Segue anexo o arquivo de erro...", "Please find the bug report attached", "Sigue anexo el archivo del error...", "En pièce jointe le fichier de l’erreur..."}},
    {{"EXP_SendBoxTitle", "Enviando relatório de erro...", "Sending bug report...", "Enviando informe del error...", "Envoi du rapport de l’erreur en cours..."}},
    {{"EXP_PrepareAttachMsg", "Preparando anexos...", "Preparing attachments...", "Preparando anexos...", "Préparation des pièces jointes en cours..."}},
    {{"EXP_MxLookupMsg", "Procurando por servidor de e-mail...", "Searching for mail server...", "Procurando por el servidor de e-mail...", "Recherche d’un serveur d’e-mail en cours..."}},
    {{"EXP_ConnectMsg", "Conectando ao servidor...", "Connecting to server...", "Conectando al servidor...", "Connexion au serveur en cours..."}},
    {{"EXP_SendMailMsg", "Enviando e-mail...", "Sending mail...", "Enviando e-mail...", "Envoi de l’e-mail en cours..."}},
    {{"EXP_FieldsMsg", "Configurando campos...", "Setting fields...", "Configurando campos...", "Configuration des champs en cours..."}},
    {{"EXP_SendAttachMsg", "Enviando anexos...", "Sending attachments...", "Enviando anexos...", "Envoi des pièces jointes en cours..."}},
    {{"EXP_SendFinalizeMsg", "Finalizando...", "Finalizing...", "Finalizando...", "Finalisation en cours..."}},
    {{"EXP_SendFailureMsg", "Não foi possível enviar relatório de erro", "Sorry, sending the bug report didn't work.", "No fue posible enviar informe del error", "L’envoi du rapport d’erreur n’a pas été possible"}},
    {{"EXP_ExceptMsg", "Houve uma ocorrência inesperada:\n", "There was an unexpected occurrence:\n", "Hubo una ocurrencia inesperada:\n", "Il y a eu un événement inattendu :\n"}},
};
// clang-format on

}  // namespace

// Returns a view of the 43 constant rows without copying, in array order, so moving a row changes
// the order a caller iterating the span sees. Some texts hold markers that must survive
// translation unchanged in all four languages: %appname% in "EXP_TitleBar" and %modname%, inside
// escaped quotes, in "EXP_BitFaultMsg". A marker is matched by its spelling, so translating the
// word between the percent signs would leave it in the text shown. "EXP_ExceptMsg" ends with a
// newline in each language, so whatever is appended to it starts on its own line.
std::span<const TextRow> CrashReporterTexts() { return kRows; }

}  // namespace corvane::lang
