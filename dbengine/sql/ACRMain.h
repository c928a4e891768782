#pragma once
// The dataset layer as one header: sessions, databases, datasets, tables and queries.
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRDatabaseComponent.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "dbengine/sql/ACRQuery.h"
#include "dbengine/sql/ACRSessionComponent.h"
#include "dbengine/sql/ACRTable.h"
