/*
 * Builds a small progress window by hand and reports its ending through signals. The constructor
 * creates the widgets first and then clears their initial contents; the setters pass straight
 * through to them. The Abort button is connected by object name, and its slot closes the dialog,
 * so both endings meet in closeEvent.
 */
#include "gui/ProgressBarDialog.h"

#include "gui/StyleSheet.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

ProgressBarDialog::ProgressBarDialog(QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<Form>())
{
    // Has to come first: until it has run, the pointers in m_form are null.
    buildForm();
    setStyleSheet(StyleSheet::forDialog(QStringLiteral(":/resources/ProgressBarDialog.qss")));
    // Replaces the sample text and the value 24 that buildForm leaves behind.
    m_form->progressDescripcion->setText(QString());
    m_form->progressBar->setValue(0);
    qDebug("ProgressDialog created");
}

ProgressBarDialog::~ProgressBarDialog() = default;

void ProgressBarDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ProgressBarDialog"));
    resize(400, 138);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // The dialog owns the widgets as their parent; m_form merely points at them and deletes none.
    m_form->progressBar = new QProgressBar(this);
    m_form->progressBar->setObjectName(QStringLiteral("progressBar"));
    m_form->progressBar->setValue(24);
    verticalLayout->addWidget(m_form->progressBar);
    m_form->progressDescripcion = new QLabel(this);
    m_form->progressDescripcion->setObjectName(QStringLiteral("progressDescripcion"));
    m_form->progressDescripcion->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(m_form->progressDescripcion);
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // This spacer and its twin after the button share the spare width equally, which centres the
    // button.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form->abort = new QPushButton(this);
    // Part of the signal wiring: connectSlotsByName matches this name with on_abort_clicked, so
    // renaming one without the other leaves the button dead.
    m_form->abort->setObjectName(QStringLiteral("abort"));
    horizontalLayout->addWidget(m_form->abort);
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    setWindowTitle(tr("Form"));
    m_form->progressDescripcion->setText(tr("Progress Descripcion"));
    m_form->abort->setText(tr("Abort"));
    // Finds children by object name, so it must run after the button has been created and named.
    QMetaObject::connectSlotsByName(this);
}

void ProgressBarDialog::reset()
{
    m_form->progressDescripcion->setText(QString());
    // The range goes first because the bar ignores a value outside it: with a range of 10 to 50
    // still set, setValue(0) would do nothing.
    m_form->progressBar->setRange(0, 100);
    m_form->progressBar->setValue(0);
}

void ProgressBarDialog::setRange(int minimum, int maximum)
{
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    m_form->progressBar->setRange(minimum, maximum);
}

void ProgressBarDialog::setTextVisible(bool visible)
{
    m_form->progressBar->setTextVisible(visible);
}

void ProgressBarDialog::setProgress(int value, const QString &description)
{
    m_form->progressDescripcion->setText(description);
    m_form->progressBar->setValue(value);
}

void ProgressBarDialog::closeEvent(QCloseEvent *event)
{
    qDebug("ProgressDialog closing");
    // Listeners run while the dialog is still open, before the event is accepted.
    emit closingDialog();
    // Accepted as it is: the base class would reject the dialog instead.
    event->accept();
}

void ProgressBarDialog::on_abort_clicked()
{
    qDebug("ProgressDialog aborting");
    // Emitted before close(), which leads to closingDialog(), so a listener can tell an abort from
    // a plain close.
    emit abortButtonClicked();
    close();
}
