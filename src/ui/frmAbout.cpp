#include "ui/frmAbout.h"

#include "ui/SkinDialog.h"
#include "ui/SkinPictures.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/WindowDrag.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>

namespace qk::ui {
namespace {

// 6300 × 4380 twips is a 420 × 292-pixel dialog. The text column starts at 1560 twips and is 4440
// wide, ending 300 twips from the right edge.
constexpr int kWidth = 6300, kHeight = 4380, kTitleHeight = 375;
constexpr int kTextLeft = 1560, kTextWidth = kWidth - kTextLeft - 300;
constexpr int kLogoSide = 960;

QLabel* textLabel(QWidget* parent, const char* name, const QRect& twips) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(twipsToPixels(twips));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);  // drags start anywhere on the text
    return label;
}

QLabel* picture(QWidget* parent, const char* name, const QRect& twips, const QPixmap& pixmap) {
    QLabel* label = textLabel(parent, name, twips);
    label->setScaledContents(true);
    label->setPixmap(pixmap);
    return label;
}

}  // namespace

// A QPointer turns null when the dialog is deleted, and instance() then builds a new one. The
// dialog is created without a parent.
QPointer<frmAbout> frmAbout::instance_;

frmAbout& frmAbout::instance() {
    if (!instance_) instance_ = new frmAbout;
    return *instance_;
}

QString frmAbout::defaultCopyRight() {
    return QStringLiteral("版权所有 © 清库助手开发组，保留所有权利。");
}

QString frmAbout::defaultMaker() {
    return QStringLiteral("制作：清库助手开发组　服务电话：400-000-0000");
}

QString frmAbout::defaultWarning() {
    return QStringLiteral(
        "警告：本程序删除的账套、年度账和数据库无法恢复。删除之前请先备份数据，"
        "并确认没有任何用户正在使用这些数据库。\n"
        "未经许可，不得复制、修改或传播本程序的全部或部分内容。");
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setModal(false);
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    createControls();
    createPictures();
    WindowDragger::install(this);
}

void frmAbout::createControls() {
    // The title text is 1800 twips (120 px) wide, left of the close picture.
    labHint_ = addDialogTitle(this, QStringLiteral("关于"), 1800);
    picExit_ = addDialogClose(this, kWidth);

    labHeading_ = textLabel(this, "labHeading", QRect(kTextLeft, 600, kTextWidth, 300));
    labHeading_->setText(QStringLiteral("版权信息"));
    QFont headingFont = labHeading_->font();
    headingFont.setBold(true);
    labHeading_->setFont(headingFont);

    LabToolText_ = textLabel(this, "LabToolText", QRect(kTextLeft, 960, kTextWidth, 420));
    QFont nameFont = LabToolText_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    LabToolText_->setFont(nameFont);
    labMaker_ = textLabel(this, "labMaker", QRect(kTextLeft, 1440, kTextWidth, 300));
    labCopyRight_ = textLabel(this, "labCopyRight", QRect(kTextLeft, 1770, kTextWidth, 300));

    txtMessage_ = new QPlainTextEdit(this);
    txtMessage_->setObjectName(QStringLiteral("txtMessage"));
    txtMessage_->setAccessibleName(QStringLiteral("警告"));
    // The box runs from y 2400 to 4140, 300 twips in from each side, which is 20, 160, 380 × 116
    // in pixels.
    txtMessage_->setGeometry(twipsRect(300, 2400, kWidth - 600, 1740));
    txtMessage_->setReadOnly(true);
    txtMessage_->setFocusPolicy(Qt::NoFocus);
}

void frmAbout::createPictures() {
    // The 64-pixel logo ends at 1260 twips, 300 twips left of the text column.
    picture(this, "picLogo", QRect(300, 600, kLogoSide, kLogoSide),
            aboutLogoPicture(twipsToPixels(kLogoSide)))
        ->setAccessibleName(QStringLiteral("清库助手标志"));
    const QRect band(300, 2190, kWidth - 600, 90);
    picture(this, "picBand", band, aboutBandPicture(twipsToPixels(band).size()));
}

void frmAbout::loadTexts() {
    // Only an empty warning gets the default text. The name and the version are joined with
    // nothing between them.
    if (cWarning.isEmpty()) cWarning = defaultWarning();
    LabToolText_->setText(cToolName + cToolVersion);
    labMaker_->setText(cMaker);
    labCopyRight_->setText(cCopyRight);
    txtMessage_->setPlainText(cWarning);
}

void frmAbout::showModeless() {
    loadTexts();
    // Only a hidden dialog is centred, so one the user has moved keeps its place. Raising and
    // activating on every call brings an open dialog to the front.
    if (!isVisible()) {
        centreOverActiveWindow(this, QGuiApplication::primaryScreen());
        show();
    }
    raise();
    activateWindow();
}

void frmAbout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The title strip is 375 twips, or 25 pixels, high.
    paintDialogSkin(painter, rect(), twipsToPixels(kTitleHeight));
}

QPixmap aboutLogoPicture(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(1, 1, side - 2, side - 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin::kTitleDark);
    painter.drawRoundedRect(tile, side * 0.18, side * 0.18);

    // A database drum of three discs.
    const qreal w = side * 0.5, x = (side - w) / 2, disc = side * 0.14;
    // The white body runs from 28% to 70% of the side. It is outlined by ellipses 14% high at 21%,
    // 35%, 49% and 63%.
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(x, side * 0.28, w, side * 0.42));
    painter.setPen(QPen(skin::kTitleLight, qMax(1.0, side / 40.0)));
    for (qreal top : {side * 0.21, side * 0.35, side * 0.49})
        painter.drawEllipse(QRectF(x, top, w, disc));
    painter.drawEllipse(QRectF(x, side * 0.63, w, disc));

    // The clean-up mark: a red disc with a white bar.
    const qreal badge = side * 0.32;
    // The badge is 32% of the side and sits 8% in from the right and bottom; at 64 px it is 20.48
    // wide at 38.4, 38.4. Its bar is 56% as wide and 16% as high as the badge.
    const QRectF mark(side - badge - side * 0.08, side - badge - side * 0.08, badge, badge);
    painter.setPen(QPen(Qt::white, qMax(1.0, side / 48.0)));
    painter.setBrush(QColor(0xd0, 0x3a, 0x2f));
    painter.drawEllipse(mark);
    painter.fillRect(QRectF(mark.left() + badge * 0.22, mark.center().y() - badge * 0.08,
                            badge * 0.56, badge * 0.16),
                     Qt::white);
    return pixmap;
}

QPixmap aboutBandPicture(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The colour runs left to right, reaching the light colour at 60% and fading to fully
    // transparent at the right end.
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0.0, skin::kTitleDark);
    gradient.setColorAt(0.6, skin::kTitleLight);
    gradient.setColorAt(1.0, QColor(skin::kTitleLight.red(), skin::kTitleLight.green(),
                                    skin::kTitleLight.blue(), 0));
    painter.fillRect(QRect(QPoint(0, 0), size), gradient);
    return pixmap;
}

}  // namespace qk::ui
