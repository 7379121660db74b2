#pragma once
// Product and payment-type lookups in the point-of-sale tables, and the price recomputation of
// composed products. Each runs on the connection it is given: the caller's thread connection,
// or the connection of the import's transaction, whose rows are not visible anywhere else yet.

#include <QSqlDatabase>
#include <QString>

namespace vornic {

QString ProdModo(const QSqlDatabase& db, qlonglong productCode);
// TIPO of a live product, "X" when the code is unknown or deleted.
QString ConsultaTipo(const QSqlDatabase& db, const QString& productCode);
bool ClienteExiste(const QSqlDatabase& db, const QString& email);
bool ExisteTipoPag(const QSqlDatabase& db, const QString& paymentCode, const QString& platform);
QString ConsultaTipoPag(const QSqlDatabase& db, const QString& paymentCode,
                        const QString& platform);
// Lines marked CALCPRECOPROD='S' get the value of their complements and extras.
void CalcPrecoProd(const QSqlDatabase& db, qlonglong codMov);
// Pizza-style products priced from their flavours (the counted "C" lines): mode "M" averages
// them, mode "S" takes the dearest; the extras ("D" lines) are added on top.
void CalcPrecoProdOD(const QSqlDatabase& db, qlonglong codMov);
// The same, for marketplaces that send a flavour of quantity below 1 already priced as its
// share of the product (its quantity below the product's): such a flavour is not divided again.
void CalcPrecoProdODShares(const QSqlDatabase& db, qlonglong codMov);

} // namespace vornic
