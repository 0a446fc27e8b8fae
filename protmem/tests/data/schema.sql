CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, volumeno INTEGER, filepath TEXT, docid INTEGER,
  cancelled INTEGER, docnumber INTEGER, fiscalnumber INTEGER, doctype INTEGER, docdate INTEGER, filedate INTEGER,
  totalvalue INTEGER, nip TEXT, sysnum TEXT, transactno TEXT, cashier TEXT);
CREATE INDEX idx_volumeno ON documents(volumeno);
CREATE INDEX idx_docnum ON documents(docnumber);
CREATE INDEX idx_fiscnum ON documents(fiscalnumber);
CREATE INDEX idx_doctype ON documents(doctype);
CREATE INDEX idx_docdate ON documents(docdate);
CREATE INDEX idx_filedate ON documents(filedate);
CREATE INDEX idx_filedate2 ON documents(datetime(filedate));
CREATE INDEX idx_docdate2 ON documents(datetime(docdate));
CREATE INDEX idx_doccanc ON documents(cancelled);
CREATE INDEX idx_fpath ON documents(filepath);
CREATE INDEX idx_totalvalue ON documents(totalvalue);
CREATE INDEX idx_nip ON documents(nip);
CREATE INDEX idx_cashier ON documents(cashier);
CREATE INDEX idx_sysnum ON documents(sysnum);
CREATE INDEX idx_transactno ON documents(transactno);
CREATE INDEX idx_doccomp1 ON documents(docdate, docnumber, doctype);
CREATE INDEX idx_doccomp111 ON documents(docdate, docnumber, doctype, nip);
CREATE INDEX idx_doccomp10 ON documents(docdate, fiscalnumber, doctype);
CREATE INDEX idx_doccomp11 ON documents(datetime(docdate), docnumber, doctype);
CREATE INDEX idx_doccomp121 ON documents(datetime(docdate), fiscalnumber, doctype);
CREATE INDEX idx_doccomp2 ON documents(docdate, doctype);
CREATE INDEX idx_doccomp21 ON documents(datetime(docdate), doctype);
CREATE INDEX idx_doccomp3 ON documents(docdate, docnumber);
CREATE INDEX idx_doccomp30 ON documents(docdate, fiscalnumber);
CREATE INDEX idx_doccomp31 ON documents(datetime(docdate), docnumber);
CREATE INDEX idx_doccomp32 ON documents(datetime(docdate), fiscalnumber);
CREATE INDEX idx_doccomp4 ON documents(docnumber, doctype);
CREATE INDEX idx_doccomp40 ON documents(fiscalnumber, doctype);
CREATE INDEX IF NOT EXISTS idx_voldocid ON documents(volumeno, docid);
CREATE TABLE payforms (id INTEGER PRIMARY KEY AUTOINCREMENT, paytype INTEGER NOT NULL, payname VARCHAR(64) NOT NULL);
CREATE UNIQUE INDEX ind_tn ON payforms(paytype, payname);
CREATE TABLE paydocs (id_document INTEGER NOT NULL, id_payform INTEGER NOT NULL);
CREATE INDEX ind_paydocs_doc ON paydocs(id_document);
CREATE INDEX ind_paydocs_pay ON paydocs(id_payform);
CREATE UNIQUE INDEX ind_paydocs_tot ON paydocs(id_document, id_payform);
CREATE TABLE sale (id INTEGER PRIMARY KEY AUTOINCREMENT, docid INTEGER, cancelled INTEGER, storno INTEGER,
  doctype INTEGER, docnum INTEGER, fiscalnumber INTEGER, vat INTEGER, rate INTEGER, value INTEGER, saledate INTEGER,
  recidx INTEGER, volid INTEGER, name TEXT, filepath TEXT, recidxe INTEGER, totalvalue INTEGER, discounts INTEGER,
  discountsvalue INTEGER, surcharges INTEGER, surchargesvalue INTEGER, prepaid INTEGER, prepaidvalue INTEGER,
  quantity INTEGER, quantitydiv INTEGER, price INTEGER, jm TEXT, quantitynorm INTEGER);
CREATE INDEX idx_sale_file ON sale(filepath);
CREATE INDEX idx_sale_docid ON sale(docid);
CREATE INDEX idx_sale_date ON sale(datetime(saledate));
CREATE INDEX idx_sale_cancelled ON sale(cancelled);
CREATE INDEX idx_sale_storno ON sale(storno);
CREATE INDEX idx_sale_doctype ON sale(doctype);
CREATE INDEX idx_sale_docnum ON sale(docnum);
CREATE INDEX idx_sale_fiscal ON sale(fiscalnumber);
CREATE INDEX idx_sale_name ON sale(name);
CREATE INDEX idx_sale_vat ON sale(vat);
CREATE INDEX idx_sale_value ON sale(value);
CREATE INDEX idx_sale_value2 ON sale(totalvalue);
CREATE INDEX idx_sale_comp2 ON sale(datetime(saledate), cancelled, storno, docnum, volid, vat, name);
CREATE INDEX idx_sale_comp20 ON sale(datetime(saledate), cancelled, storno, fiscalnumber, volid, vat, name);
CREATE INDEX idx_sale_comp21 ON sale(datetime(saledate), cancelled, storno, docnum, fiscalnumber, volid, vat, name);
CREATE INDEX idx_sale_comp1 ON sale(datetime(saledate), vat, name);
CREATE INDEX idx_sale_comp3 ON sale(datetime(saledate), vat);
CREATE INDEX idx_sale_comp4 ON sale(datetime(saledate), name);
CREATE INDEX idx_sale_comp5 ON sale(vat, name);
CREATE VIRTUAL TABLE textindex USING fts5(name, content="sale", prefix='2 6',
  tokenize = "unicode61 remove_diacritics 0 tokenchars '-_./\@#^*'");
CREATE TABLE kel (id INTEGER PRIMARY KEY AUTOINCREMENT, param TEXT, value TEXT);
CREATE INDEX idx_kel_param ON kel(param);
INSERT INTO kel(param,value) VALUES ('dbversion','9');
