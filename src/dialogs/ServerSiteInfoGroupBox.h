#pragma once

#include <QGroupBox>

class QComboBox;
class QLineEdit;

// The "Info" box of the custom-server entry forms: the country, with every
// country of the table by English name (the first one chosen), and the
// user's name for the server.
class ServerSiteInfoGroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit ServerSiteInfoGroupBox(QWidget *parent = nullptr);

    // The alpha-3 code of the chosen country.
    QString countryCode() const;
    // Chooses the first country whose code is exactly this; otherwise keeps the choice.
    void selectCountry(const QString &countryCode);
    QLineEdit *comment() const { return m_comment; }

private:
    QComboBox *m_countryCode = nullptr;
    QLineEdit *m_comment = nullptr;
};
