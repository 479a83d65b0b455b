/*
 * Dialog for adding an own station. A StationForm holds the fields, the shared StreamTester checks
 * the address, and Command1_Click writes the fields into the first free own slot. A station can
 * only be added after a test found it for the exact address now in the field. m_SenderGefunden and
 * m_testedUrl carry that state between btnTesten_Click, the tester's found signal, the address
 * field's change handler and Command1_Click. While a test may be heard, the main channel is muted
 * through the hooks, and done() abandons the test and restores the channel.
 */
#include "frmAddSender.h"

#include "DesktopServices.h"
#include "DialogPlacement.h"
#include "MessageBox.h"
#include "StationDatabase.h"
#include "StationForm.h"
#include "StreamTester.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QColor kDark(64, 64, 64);
const QColor kLight(224, 224, 224);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 192, 0);
} // namespace

frmAddSender::frmAddSender(QWidget *mainWindow, StationDatabase &db, StreamTester &tester,
        const SelectorPictures &pictures, const Places &places, Hooks hooks)
    : QDialog(mainWindow)
    , m_main(mainWindow)
    , m_db(db)
    , m_tester(tester)
    , m_places(places)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"frmAddSender"_s);
    setWindowTitle(u"Eigenen Radiosender hinzufügen"_s);
    setWindowModality(Qt::ApplicationModal); // the main window takes no input meanwhile
    // The form gets its own Places, built from the two fields of the dialog's Places that it
    // needs.
    m_form = new StationForm(pictures, { places.dataFolder, places.fallbackPicture }, this);
    m_lblFreierDatensatz = new QLineEdit(this);
    m_lblFreierDatensatz->setObjectName(u"lblFreierDatensatz"_s);
    m_lblFreierDatensatz->setReadOnly(true);
    m_lblStatus = new QLabel(u"bereit..."_s, this);
    m_lblStatus->setObjectName(u"lblStatus"_s);
    m_lblStatus->setAutoFillBackground(true);
    m_lblStatus->setMinimumWidth(160);
    m_btnTesten = new QToolButton(this);
    m_btnTesten->setObjectName(u"btnTesten"_s);
    m_btnTesten->setText(u"Testen"_s);
    m_btnTesten->setToolTip(u"URL des Senders testen"_s);
    m_btnWeb = new QToolButton(this);
    m_btnWeb->setObjectName(u"btnWeb"_s);
    m_btnWeb->setText(u"Web"_s);
    m_btnWeb->setToolTip(u"Sender-Link testen"_s);
    m_Command1 = new QPushButton(u"Hinzufügen"_s, this);
    m_Command1->setObjectName(u"Command1"_s);
    m_Command1->setToolTip(u"Diesen Radiosender hinzufügen"_s);
    m_MyButton1 = new QPushButton(u"Abbrechen"_s, this);
    m_MyButton1->setObjectName(u"MyButton1"_s);
    m_MyButton1->setToolTip(u"Abbrechen"_s);
    m_MyButton2 = new QPushButton(u"Hilfe"_s, this);
    m_MyButton2->setObjectName(u"MyButton2"_s);
    setStatus(u"bereit..."_s, kDark, kLight);

    auto *top = new QHBoxLayout;
    auto *recordLabel = new QLabel(u"Datensatz-Nr:"_s, this);
    recordLabel->setBuddy(m_lblFreierDatensatz);
    top->addWidget(recordLabel);
    top->addWidget(m_lblFreierDatensatz);
    top->addStretch();
    top->addWidget(m_btnTesten);
    top->addWidget(m_lblStatus);
    top->addWidget(m_btnWeb);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_MyButton2);
    buttons->addStretch();
    buttons->addWidget(m_Command1);
    buttons->addWidget(m_MyButton1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_form);
    layout->addLayout(buttons);

    // Nine seconds after a test starts, Timer1_Timer stops the test stream. Being single-shot, the
    // timer is armed once per test.
    m_Timer1.setSingleShot(true);
    m_Timer1.setInterval(9000);
    connect(&m_Timer1, &QTimer::timeout, this, &frmAddSender::Timer1_Timer);
    connect(m_btnTesten, &QToolButton::clicked, this, &frmAddSender::btnTesten_Click);
    connect(m_btnWeb, &QToolButton::clicked, this, &frmAddSender::btnWeb_Click);
    connect(m_Command1, &QPushButton::clicked, this, &frmAddSender::Command1_Click);
    connect(m_MyButton1, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_MyButton2, &QPushButton::clicked, this, &frmAddSender::MyButton2_Click);
    connect(&m_tester, &StreamTester::connecting, this,
            [this] { setStatus(u"verbinde..."_s, kDark, kLight); });
    connect(&m_tester, &StreamTester::failed, this, [this] {
        setStatus(u"Keine Verbindung!"_s, kRed, palette().color(QPalette::ButtonText));
        unmuteMainChannel();
    });
    // The running station is silent only while a test stream may be heard.
    connect(&m_tester, &StreamTester::ended, this, &frmAddSender::unmuteMainChannel);
    connect(&m_tester, &StreamTester::buffering, this, [this](int percent) {
        setStatus(u"puffern... "_s + QString::number(percent) + u'%', kDark, kLight);
    });
    connect(&m_tester, &StreamTester::found, this,
            [this](const QString &name, const QString &bitrate) {
                // Only what the server announced overwrites a field; an empty tag keeps what was
                // typed.
                if (!name.isEmpty())
                    m_form->txtSendername->setText(name);
                if (!bitrate.isEmpty())
                    m_form->txtBitrate->setText(bitrate);
                setStatus(u"Sender gefunden"_s, kGreen, palette().color(QPalette::ButtonText));
                muteMainChannel(); // a test that plays after its time is up is heard alone
                // Only for the address as it stands: one changed during the test is not
                // the one that was found.
                m_SenderGefunden = m_form->txtSenderurl->text() == m_testedUrl;
            });
    // A test holds for the address it tested: any change needs a new one.
    connect(m_form->txtSenderurl, &QLineEdit::textChanged, this, [this](const QString &url) {
        // There is nothing to undo when no test succeeded, and typing the tested address back
        // keeps the result.
        if (!m_SenderGefunden || url == m_testedUrl)
            return;
        m_SenderGefunden = false;
        setStatus(u"bereit..."_s, kDark, kLight);
    });

    // The free slot is looked up once, when the dialog is built. When none is free the field reads
    // "keiner frei", and Command1_Click refuses to add.
    const StationDatabase::FreeSlot slot = m_db.firstFreeOwnSlot();
    m_slot = slot.nr;
    m_lblFreierDatensatz->setText(m_slot ? QString::number(*m_slot) : u"keiner frei"_s);
}

frmAddSender::~frmAddSender() = default;

bool frmAddSender::isPlausibleUrl(const QString &url)
{
    // The whole text is the address: "http://" somewhere inside other text is none.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return url.size() >= 12 && url == url.trimmed() && parsed.isValid()
            && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

void frmAddSender::setStatus(
        const QString &text, const QColor &background, const QColor &textColour)
{
    QPalette p = m_lblStatus->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, textColour);
    m_lblStatus->setPalette(p);
    m_lblStatus->setText(text);
}

void frmAddSender::showEvent(QShowEvent *event)
{
    // Centred over the main window each time the dialog is shown.
    centreOver(this, m_main);
    QDialog::showEvent(event);
    m_form->showFirstPreview(true);
}

void frmAddSender::btnTesten_Click()
{
    const QString url = m_form->txtSenderurl->text();
    if (!isPlausibleUrl(url)) {
        MsgBox(u"Bitte geben Sie eine gültige Sender-URL ein."_s, MessageBox::kExclamation,
                u"Fehler!"_s);
        m_form->txtSenderurl->setFocus();
        return;
    }
    // The old result is dropped and the name cleared before the test. The found handler then fills
    // a fresh name, and a failure leaves no earlier success behind.
    m_SenderGefunden = false;
    m_testedUrl = url;
    m_form->txtSendername->clear();
    setStatus(u"suchen..."_s, kDark, kLight);
    muteMainChannel();
    // A tester still busy with an earlier worker refuses with a beep. The timer is armed either
    // way and later stops whatever test stream is current.
    if (!m_tester.SenderTesten(url))
        QApplication::beep();
    m_Timer1.start();
}

void frmAddSender::Timer1_Timer()
{
    // Only stops the test stream. If it was playing, stopTest reports ended at once, which unmutes
    // the main channel.
    m_Timer1.stop();
    m_tester.stopTest();
}

void frmAddSender::Command1_Click()
{
    using namespace MessageBox;
    // The checks run in this order and stop at the first failure, each focusing its field. The
    // found check comes first, so an untested address never reaches the others.
    if (!m_SenderGefunden || m_form->txtSenderurl->text() != m_testedUrl) {
        MsgBox(u"Der Sender ist nicht vorhanden bzw. wurde nicht getestet!"_s, kExclamation,
                u"Hinweis"_s);
        return;
    }
    if (m_form->txtBitrate->text().size() < 2) {
        MsgBox(u"Bitte eine gültige Bitrate eingeben, mindestens 2-stellig."_s, kExclamation,
                u"Fehler!"_s);
        m_form->txtBitrate->setFocus();
        return;
    }
    if (m_form->txtSendername->text().size() < 2) {
        MsgBox(u"Bitte geben Sie den Sendernamen ein."_s, kExclamation, u"Fehler!"_s);
        m_form->txtSendername->setFocus();
        return;
    }
    if (!isPlausibleUrl(m_form->txtSenderurl->text())) {
        MsgBox(u"Bitte geben Sie eine gültige Sender-URL ein."_s, kExclamation, u"Fehler!"_s);
        m_form->txtSenderurl->setFocus();
        return;
    }
    if (!m_slot) {
        MsgBox(u"Es ist kein freier Platz für eigene Sender mehr vorhanden. Löschen Sie einen "
               "eigenen Sender, um einen neuen hinzuzufügen."_s,
                kExclamation, u"Hinweis"_s);
        return;
    }
    const QString name = m_form->txtSendername->text();
    // A rating field holding anything but a whole number 0..5 is stored as 0.
    const bool written =
            m_db.updateStation(*m_slot, m_form->fieldValues(m_form->rating().value_or(0)));
    if (!written) {
        MsgBox(u"Der Radiosender konnte nicht gespeichert werden: "_s + m_db.failureText(),
                kExclamation, u"Fehler!"_s);
        return;
    }
    // The main list is refilled before the success message; accept() then closes through done().
    m_hooks.refillList();
    MsgBox(u"Der Radiosender \""_s + name + u"\" wurde erfolgreich hinzugefügt."_s, kInformation,
            QApplication::applicationName().isEmpty() ? u"Kestrune"_s
                                                      : QApplication::applicationName());
    accept();
}

void frmAddSender::btnWeb_Click()
{
    const QString link = m_form->txtSenderLink->text();
    // An empty link or the placeholder "?" does nothing, without a message.
    if (link.isEmpty() || link == u"?")
        return;
    if (!DesktopServices::openUrl(QUrl(link))) {
        MsgBox(u"Der Sender-Link ist ungültig!"_s, MessageBox::kExclamation, u"Ungültiger Link!"_s);
        m_form->txtSenderLink->setFocus();
        m_form->txtSenderLink->selectAll();
    }
}

void frmAddSender::MyButton2_Click()
{
    // The help address comes from the Places given at construction.
    if (!DesktopServices::openUrl(QUrl(m_places.helpUrl)))
        MsgBox(u"Die Hilfe-Datei konnte nicht aufgerufen werden!"_s, MessageBox::kExclamation,
                u"Ungültiger Link!"_s);
}

void frmAddSender::done(int result)
{
    // Every way of closing: the test ends and the main channel gets its volume back.
    m_Timer1.stop();
    // abandon frees the test stream even while its opening still runs, and the unmute does nothing
    // unless this dialog muted.
    m_tester.abandon();
    unmuteMainChannel();
    QDialog::done(result);
}

void frmAddSender::muteMainChannel()
{
    // m_muted keeps the hook calls paired. btnTesten_Click and the found handler may both mute,
    // but the hook runs once, and only a restore undoes it.
    if (m_muted)
        return;
    m_hooks.muteMainChannel();
    m_muted = true;
}

void frmAddSender::unmuteMainChannel()
{
    if (!m_muted)
        return;
    m_hooks.restoreMainChannel();
    m_muted = false;
}
