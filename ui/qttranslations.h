#pragma once

class QCoreApplication;

// Loads Qt's own Russian texts (standard buttons, file dialogs, context menus) into the
// application, so that they match the program's. False when the translations are not installed;
// the window then shows Qt's English texts.
bool InstallQtTranslations(QCoreApplication &App);
