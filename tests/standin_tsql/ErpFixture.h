#pragma once
// Small tables shaped like the ERP's: master's catalogue, QXSystem and QXTSystem.
#include "TsqlHarness.h"

namespace standin::tsql::testing {

// Databases: master, model, msdb, tempdb, qxsystem, qxdata_001_2010, qxdata_001_2011,
// QXMeta_001, qxdata_002_2012, qxdata_005_2012 (unregistered), qxtsystem, qxtdata_a,
// qxtdata_x (unregistered), plainro (read only), "plain su" (single user, offline).
// QXSystem: accounts 001 Alpha, 002 Beta, 003 Gamma (no database); periods 001:2010-2012,
// 002:2012 and a deleted 002:2013; a table Doc whose foreign key refers to UA_Account.
// QXTSystem: EAP_Account 1/001/qxtdata_a and 2/002/qxtdata_b (no database).
void loadErpTables(Harness& h);

}  // namespace standin::tsql::testing
