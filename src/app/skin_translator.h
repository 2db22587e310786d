// Puts the skin texts of the run's language on Qt's own texts: the edit menu
// of edit boxes and text fields, and the standard buttons of dialogs. With
// English (no skin texts) Qt keeps its own texts.
#pragma once

#include <QTranslator>

#include "app/skin_texts.h"

namespace corvane::app {

class SkinTranslator final : public QTranslator {
public:
    explicit SkinTranslator(SkinTexts texts, QObject* parent = nullptr) : QTranslator(parent), texts_(texts) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return texts_.IsEmpty(); }

private:
    SkinTexts texts_;
};

}  // namespace corvane::app
