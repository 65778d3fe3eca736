#pragma once
// The window's data objects as its description names them: each one's objectName is its
// name, and the window owns it.
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Provider.h"
#include "platform/sql/SqlQuery.h"

namespace app {

namespace dataobj {

inline plat::SqlQuery* query(plat::Connection& connection, const char* name, QObject* owner) {
    auto* q = new plat::SqlQuery(&connection, QString::fromLatin1(name), owner);
    q->setObjectName(QString::fromLatin1(name));
    return q;
}

inline plat::Provider* provider(plat::SqlQuery& source, const char* name, QObject* owner) {
    auto* p = new plat::Provider(&source, QString::fromLatin1(name), owner);
    p->setObjectName(QString::fromLatin1(name));
    return p;
}

inline plat::ClientDataSet* dataSet(plat::Provider* provider, const char* name, QObject* owner) {
    auto* c = new plat::ClientDataSet(QString::fromLatin1(name), owner);
    c->setObjectName(QString::fromLatin1(name));
    c->setProvider(provider);
    return c;
}

} // namespace dataobj

} // namespace app
