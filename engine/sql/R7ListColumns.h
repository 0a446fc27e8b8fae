#pragma once

// Positions of the result columns of the documents list and of the sale-line
// list, shared by the list models, the statements that produce the results
// and the documents and reports code that reads their rows. The statements
// select their fields in exactly this order; nobody writes a bare number for
// one of these columns.
namespace R7ListColumns {
enum Doc : int { DocVolumeNo = 0, DocDocId, DocDocType, DocDocNumber, DocDocDate, DocCancelled, DocId,
                 DocFilePath, DocFiscalNumber, DocTotalValue, DocNip, DocSysNum, DocTransactNo,
                 DocCashier, DocPayForm, DocColumnCount };                       // 0..14
enum Sale : int { SaleSaleDate = 0, SaleDocNum, SaleDocType, SaleVat, SaleValue, SaleName, SaleCancelled,
                  SaleStorno, SaleVolId, SaleRecIdx, SaleFilePath, SaleFiscalNumber, SaleQuantity,
                  SaleQuantityDiv, SalePrice, SaleJm, SaleQuantityNorm, SaleNip, SaleCashier, SalePayForm,
                  SaleDocDate, SaleColumnCount };                                // 0..20
}
