/*
 * Builds the request with its own TLS settings: sslConfiguration() returns a copy, so the changed
 * copy has to be set back.
 */
#include "web/VpnServerRequest.h"

#include <QSslConfiguration>

QNetworkRequest vpnServerRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    QSslConfiguration tls = request.sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}
