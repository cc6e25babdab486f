/*
 * A dialog that checks the CA signature of an issued invoice. The kind combo and the code and
 * number edits make a SignatureQuery, which check_ fetches; VerifySign then asks check_ to verify
 * it. Any change to the kind, code or number calls check_.Discard. When the scanner box is ticked,
 * the edits become read-only and the port is opened. Each scan is parsed by check_ and written
 * into the fields, and then FetchInfo runs on its own. Every action runs through guard_.Run, and
 * check_'s messages are appended to the red result memo.
 */
#include "aftercare/ui/TFormCAisSign.h"

#include "aftercare/InvoiceLookup.h"
#include "foundation/Helpers.h"
#include "values/InvoiceKind.h"
#include "invoicing/ui/FieldValidator.h"
#include "foundation/ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {
namespace {

// A line edit that takes at most maxLength characters and only digits, through FieldValidator. The
// validator is parented to the edit.
QLineEdit* DigitsEdit(const char* name, int maxLength, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    edit->setValidator(new FieldValidator(FieldFilter::Digits, edit));
    return edit;
}

} // namespace

TFormCAisSign::TFormCAisSign(AftercarePorts ports, QWidget* parent, ScannerPort::PortList portList)
    : QDialog(parent), p_(ports), guard_(ports.log, ports.prompter, "发票CA验签"),
      check_(ports, [this](const std::string& text) { result_->appendPlainText(Q(text)); }),
      scanner_(BaudRate, std::move(portList))
{
    setObjectName(QStringLiteral("TFormCAisSign"));
    setWindowTitle(QStringLiteral("发票CA验签"));
    resize(560, 420);

    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("ComboBoxKind"));
    for (const KindChoice& choice : KindChoices(ports.store))
        kind_->addItem(Q(choice.name), Q(choice.code));
    taxpayer_ = DigitsEdit("EditNsrlsh", 15, this);
    code_ = DigitsEdit("EditFpdm", 12, this);
    number_ = DigitsEdit("EditFphm", 8, this);
    useScanner_ = new QCheckBox(QStringLiteral("使用条码枪"), this);
    useScanner_->setObjectName(QStringLiteral("CheckBoxScanner"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("发票名称"), kind_);
    form->addRow(QStringLiteral("纳税人流水号"), taxpayer_);
    form->addRow(QStringLiteral("发票代码"), code_);
    form->addRow(QStringLiteral("发票号码"), number_);
    form->addRow(QString(), useScanner_);

    fetch_ = new QPushButton(QStringLiteral("信息提取"), this);
    fetch_->setObjectName(QStringLiteral("BtnFetch"));
    auto* verify = new QPushButton(QStringLiteral("CA验签"), this);
    verify->setObjectName(QStringLiteral("BtnVerify"));
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("BtnReturn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(fetch_);
    buttons->addWidget(verify);
    buttons->addWidget(back);

    result_ = new QPlainTextEdit(this);
    result_->setObjectName(QStringLiteral("MemoResult"));
    result_->setReadOnly(true);
    result_->setStyleSheet(QStringLiteral("color: red;"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(result_, 1);

    // The general kind is selected before the change signals are connected, so this first
    // selection does not call Discard.
    SelectKind(kind::General);
    // Any change to the kind, code or number calls check_.Discard, dropping what the last fetch
    // left behind.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { check_.Discard(); });
    for (QLineEdit* edit : {taxpayer_, code_, number_})
        connect(edit, &QLineEdit::textChanged, this, [this] { check_.Discard(); });
    connect(useScanner_, &QCheckBox::toggled, this, &TFormCAisSign::OnUseScanner);
    connect(fetch_, &QPushButton::clicked, this, &TFormCAisSign::FetchInfo);
    connect(verify, &QPushButton::clicked, this, &TFormCAisSign::VerifySign);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    connect(&scanner_, &ScannerPort::scanned, this, &TFormCAisSign::OnScanned);
}

TFormCAisSign::~TFormCAisSign()
{
    // Disconnecting first means that no scan reaches this dialog's slots once its destructor has
    // started.
    disconnect(&scanner_, nullptr, this, nullptr);
    scanner_.Close();
}

void TFormCAisSign::SelectKind(const std::string& kind)
{
    // findData returns -1 for a code that is not in the list, which leaves the combo with nothing
    // selected.
    kind_->setCurrentIndex(kind_->findData(Q(kind)));
}

std::string TFormCAisSign::Kind() const
{
    return kind_->currentData().toString().toStdString();
}

void TFormCAisSign::OnUseScanner(bool on)
{
    // Ticking the box sets queryFlag_ to "0" and clearing it sets "1"; OnScanned later replaces it
    // with the flag parsed from the scan.
    queryFlag_ = std::string(on ? "0" : "1");
    for (QLineEdit* edit : {taxpayer_, code_, number_})
        edit->setReadOnly(on);
    fetch_->setEnabled(!on);
    // Connect(false) keeps whatever the port had buffered. Unticking closes the port and drops any
    // partial scan.
    if (on)
        scanner_.Connect(false);
    else
        scanner_.Close();
}

void TFormCAisSign::OnScanned(const QByteArray& bytes)
{
    guard_.Run([&] {
        // A scan that ReadScan cannot turn into a query returns here without touching the fields.
        const std::optional<SignatureQuery> query = check_.ReadScan(bytes.toStdString());
        if (!query)
            return;
        SelectKind(query->kind);
        code_->setText(Q(query->code));
        number_->setText(Q(query->number));
        queryFlag_ = query->queryFlag;
        // The edits are read-only only to the user, so code can still fill them. The setText calls
        // above fire textChanged and therefore Discard before this fetch, as if 信息提取 had been
        // pressed.
        FetchInfo();
    });
}

void TFormCAisSign::FetchInfo()
{
    guard_.Run([&] {
        // Code and number are trimmed. queryFlag_ holds either the scanner box's state or the flag
        // from the last scan.
        const SignatureQuery query{Kind(), Trim(code_->text().toStdString()), Trim(number_->text().toStdString()),
                                   queryFlag_};
        // Fetch names the field it found wrong and focus moves there; None leaves the focus where
        // it is.
        switch (check_.Fetch(query)) {
        case SignatureCheck::Field::Kind:
            kind_->setFocus();
            break;
        case SignatureCheck::Field::Code:
            code_->setFocus();
            break;
        case SignatureCheck::Field::Number:
            number_->setFocus();
            break;
        case SignatureCheck::Field::None:
            break;
        }
    });
}

void TFormCAisSign::VerifySign()
{
    guard_.Run([&] { check_.Verify(); });
}

} // namespace kvnt
