#pragma once
// The query component: runs an SQL script through the SQL processor.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/ACRSQLDataSet.h"

class TACRCursor;

// ---- the query component ----------------------------------------------------------------------

class TACRLocalSQLProcessor;

// Runs an SQL script through the SQL processor; opened, it shows the last command's result.
// The result cursor belongs to the processor and stays valid until the query closes or
// unprepares.
class TACRQuery;

// The link of a query to its master data source: the query runs again, its parameters taken
// from the master's current record, when the master opens or moves to another record.
class TACRQueryDataLink : public TDataLink {
public:
  explicit TACRQueryDataLink(TACRQuery &Query) : FQuery(Query) {}
  TDataSet *GetDetailDataSet() const;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(const TField *Field) override;

private:
  TACRQuery &FQuery;
};

// The query's SQL text in a component stream: the list of its lines ("SQL.Strings"), each line
// a string, written when the text is not empty. Read back, the lines are joined by line feeds.
class TACRQuerySQLLines : public TPersistent {
public:
  explicit TACRQuerySQLLines(TACRQuery &Query) : FQuery(Query) {}
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;

private:
  TACRQuery &FQuery;
};

class TACRQuery : public TACRSQLDataSet {
public:
  TACRQuery();
  ~TACRQuery() override;
  // Published: ParamCheck, RequestLive and SQL (its lines). Streamed beside them
  // (ACRQuery_Stream.cpp): "Data",
  // the stored data as a block of bytes, written when there is some; "ParamData", the
  // parameters as a collection (name, data type, value), written when there are any.
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;
  // The bytes kept with the component (none: null); a changed SQL text frees them.
  const std::string *StoredData() const { return FStoredData.get(); }
  void SetStoredData(std::string Bytes) { FStoredData = std::make_unique<std::string>(std::move(Bytes)); }

  const std::string &SQL() const { return FSQL; }
  // A changed text closes and unprepares the query; with ParamCheck the parameter list is
  // rebuilt from the text, keeping the values of names that remain.
  void SetSQL(const std::string &Text) override;
  TParams &Params() override { return FParams; }
  bool ParamCheck = true;
  bool RequestLive = false;

  void ExecSQL();
  void Prepare() override;
  TACRSQLParams *SQLParams() override;
  void Unprepare();
  bool Prepared() const { return FPrepared; }
  // The rows the last run reported (-1 before any run).
  int32_t RowsAffected() const;
  void Disconnect() override;
  void SetDatabaseUsage(TACRDatabaseUsage Usage, bool On) override;
  TACRLocalSQLProcessor *Processor() const { return FProcessor.get(); }

  // The master whose current record gives the values of the parameters of its field names
  // ("Circular datalinks are not allowed" for a source that shows this query or follows it).
  TDataSource *DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(TDataSource *Value);
  TDataSource *GetDataSource() const override { return FDataLink.DataSource(); }
  // The master's fields that parameters name, and the query's fields of the same names.
  void GetDetailLinkFields(std::vector<TField *> &MasterFields, std::vector<TField *> &DetailFields);
  // Every parameter not bound by the caller takes the value and type of the master's field of
  // its name (a missing field is an error) and stays unbound, so that it follows the master.
  void SetParamsFromMaster();
  // Runs the query again on the master's current record (while the master is open).
  void RefreshDetail();

protected:
  TACRCursor *CreateCursor() override;

private:
  friend class TACRQuerySQLLines;
  // The text read from a stream: the parameters stay those the stream gives ("ParamData").
  void ReadSQLText(const std::string &Text);
  TACRQuerySQLLines FSQLLines{*this};
  void SetPrepared(bool Value);
  TACRCursor *ExecuteStatement(bool WithResult);
  TACRQueryDataLink FDataLink{*this};

  std::unique_ptr<TACRLocalSQLProcessor> FProcessor;
  std::string FSQL;
  bool FPrepared = false;
  bool FExplicitlyPrepared = false;
  TParams FParams;
  int32_t FRowsAffected = -1;
  bool FRowsPending = false;
  std::unique_ptr<std::string> FStoredData;
};
