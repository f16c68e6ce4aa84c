/*
 * Builds a dialog with three setting rows, each filled from what is stored before its writing
 * handler is connected, so opening the sheet writes nothing. Voice processing and the ringtone go
 * straight to QSettings under the two keys below, while the text size goes through
 * TextScaleSetting. There is no pending state to apply or discard: closing the sheet in whatever
 * way keeps the changes already made.
 */
#include "window/accountsettings.h"

#include "app/pbxtheme.h"
#include "app/textscalesetting.h"
#include "app/themedlabel.h"
#include "app/websegmented.h"
#include "phone/ringer.h"
#include "phone/ringtonechoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace tarnel {

namespace {

const QString voiceProcessingKey = QStringLiteral("pbxVoiceProcessing");
const QString ringtoneKey = QStringLiteral("pbxRingtone");

// Reads as on unless the setting says off: a missing value has empty text, which differs from
// "false" and gives true.
bool storedVoiceProcessing()
{
    const QVariant stored = QSettings().value(voiceProcessingKey);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // QSettings kept in an INI file returns a stored bool as text once it is read back from disk,
    // so "false" has to be recognised here as well.
    return stored.toString() != u"false";
}

} // namespace

// The factor, not the label, is what gets stored and matched: choosing "Grande" hands 1.12 to
// TextScaleSetting. Changing a factor here leaves a previously stored one without an equal item.
QList<AccountSettings::TextSize> AccountSettings::textSizes()
{
    return {{QStringLiteral("Normal"), 1.0}, {QStringLiteral("Grande"), 1.12}, {QStringLiteral("Más grande"), 1.25},
        {QStringLiteral("Máximo"), 1.4}};
}

AccountSettings::AccountSettings(PhoneModel &, QWidget *parent)
    : QDialog(parent)
    , m_textSize(new WebSegmented(this))
    , m_voiceProcessing(new QCheckBox(QStringLiteral("Supresión de ruido y eco del micrófono (recomendado)"), this))
    , m_ringtone(new QComboBox(this))
    , m_done(new QPushButton(QStringLiteral("Listo"), this))
{
    setWindowTitle(QStringLiteral("Tu línea SIP"));
    setFixedWidth(650);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Tu línea SIP"), 17, QFont::DemiBold, PBXTheme::ink, this));
    header->addStretch(1);
    header->addWidget(m_done);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(header);

    // Text size: stored at once; the window rebuilds its content for it while this sheet stays open.
    auto *textRow = new QHBoxLayout;
    textRow->setSpacing(10);
    textRow->addWidget(new ThemedLabel(QStringLiteral("Tamaño del texto"), 13, QFont::DemiBold, PBXTheme::ink, this));
    QList<WebSegmented::Item> items;
    for (const TextSize &size : textSizes())
        items.append({size.scale, size.label});
    m_textSize->setItems(items);
    m_textSize->setSelection(TextScaleSetting::stored());
    m_textSize->setFixedWidth(360);
    // The control takes the new selection before the factor is stored, so it already shows the
    // choice when the window starts to rebuild.
    connect(m_textSize, &WebSegmented::selectionWritten, this, [this](const QVariant &value) {
        m_textSize->setSelection(value);
        TextScaleSetting::shared().set(value.toDouble());
    });
    textRow->addWidget(m_textSize);
    textRow->addStretch(1);
    column->addLayout(textRow);

    auto *voiceRow = new QHBoxLayout;
    voiceRow->setSpacing(10);
    m_voiceProcessing->setFont(PBXTheme::font(13, QFont::DemiBold));
    m_voiceProcessing->setChecked(storedVoiceProcessing());
    // Connected after setChecked(), because toggled also fires for changes made by code and would
    // otherwise write the default as if the user had chosen it.
    connect(
        m_voiceProcessing, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(voiceProcessingKey, on); });
    voiceRow->addWidget(m_voiceProcessing);
    voiceRow->addWidget(
        new ThemedLabel(QStringLiteral("Se aplica al conectar la línea"), 10, QFont::Normal, PBXTheme::muted, this));
    voiceRow->addStretch(1);
    column->addLayout(voiceRow);

    auto *ringRow = new QHBoxLayout;
    ringRow->setSpacing(10);
    ringRow->addWidget(new ThemedLabel(QStringLiteral("Tono de llamada"), 13, QFont::DemiBold, PBXTheme::ink, this));
    for (const RingtoneChoice choice : RingtoneChoice::allCases())
        m_ringtone->addItem(choice.title(), choice.rawValue());
    // findData() gives -1 for a value that is not in the list, which leaves the box with nothing
    // selected.
    m_ringtone->setCurrentIndex(m_ringtone->findData(RingtoneChoice::current().rawValue()));
    m_ringtone->setFixedWidth(200);
    // activated fires only for a choice made by the user, not for setCurrentIndex(). The item's
    // raw value is stored rather than its title or position, so both of those can change freely.
    connect(m_ringtone, &QComboBox::activated, this,
        [this](int index) { QSettings().setValue(ringtoneKey, m_ringtone->itemData(index)); });
    ringRow->addWidget(m_ringtone);
    auto *probe = new QPushButton(QStringLiteral("Probar"), this);
    connect(probe, &QPushButton::clicked, this, [this] {
        // The preview takes the choice from the box, not from the settings, and falls back to
        // antiguo when the item's text gives no known ringtone.
        const auto choice = RingtoneChoice::fromRawValue(m_ringtone->currentData().toString());
        Ringer::shared().preview(choice.value_or(RingtoneChoice::antiguo));
    });
    ringRow->addWidget(probe);
    ringRow->addStretch(1);
    column->addLayout(ringRow);
    column->addStretch(1);
}

} // namespace tarnel
