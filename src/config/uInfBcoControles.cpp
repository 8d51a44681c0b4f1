/*
 * Builds the form's special edit boxes on Qt widgets. The time box is a QLineEdit with a
 * fixed-width font and a mask of three two-digit parts. The validators test length on every edit.
 * The browse box sends both its button and the F6 key to one chooser callback. The path list
 * paints its own label, cut in the middle to the width of the edit field.
 */
#include "config/uInfBcoControles.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QKeyEvent>

namespace zarvo {

TTimeEdit::TTimeEdit(QWidget* parent) : QLineEdit(parent) {
  // The part after ';' makes the blank a space, so an empty box reads "  :  :  " through
  // displayText.
  setInputMask("99:99:99; ");
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  setFont(f);
}

void TTimeEdit::SetTexto(const QString& texto) {
  // The mask places characters by position; put the read text back into its eight places
  // so that a trimmed blank time (":  :") stays blank and "10:00:00" stays itself.
  QString t = texto;
  if (t.trimmed() == ":  :" || t.trimmed() == "::") t = "  :  :  ";
  setText(t);
}

QValidator::State TValidadorMaiusculas::validate(QString& input, int&) const {
  // The text is upper-cased in place before the length test, and anything longer than FMaximo is
  // refused; Intermediate is never returned.
  input = input.toUpper();
  return input.size() > FMaximo ? Invalid : Acceptable;
}

TCaixaComBotao::TCaixaComBotao(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FBotao(new QToolButton(this)) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(1);
  l->addWidget(FEdit);
  l->addWidget(FBotao);
  FBotao->setText("...");
  FBotao->setFocusPolicy(Qt::NoFocus);
  // The button takes no focus and the widget forwards focus to the edit, so typing always lands in
  // the edit.
  setFocusProxy(FEdit);
  connect(FBotao, &QToolButton::clicked, this, &TCaixaComBotao::Procura);
  connect(FEdit, &QLineEdit::textChanged, this, &TCaixaComBotao::textChanged);
  // The filter on the inner edit is how F6 reaches Procura.
  FEdit->installEventFilter(this);
}

void TCaixaComBotao::Procura() {
  if (!FEscolhe) return;
  // When the chooser gives an empty optional, the text stays as it was. Otherwise the choice
  // replaces it, and textChanged is emitted again through the connection in the constructor.
  if (auto escolha = FEscolhe(FEdit->text())) FEdit->setText(*escolha);
}

bool TCaixaComBotao::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FEdit && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F6) {
    Procura();
    // F6 is consumed, so the edit never sees it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TComboCaminho::TComboCaminho(QWidget* parent) : QComboBox(parent) {
  view()->setTextElideMode(Qt::ElideMiddle);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) { setToolTip(t); });
}

QRect TComboCaminho::AreaDoTexto() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
}

QString TComboCaminho::TextoMostrado() const {
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, AreaDoTexto().width());
}

void TComboCaminho::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  // The control is drawn first without its label. The label is then drawn with the elided text in
  // place of the full one.
  opt.currentText = TextoMostrado();
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

}  // namespace zarvo
