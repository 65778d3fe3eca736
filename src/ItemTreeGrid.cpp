// Placeholder until the grid lands.
#include "ItemTree.h"

// The record set handlers and clicks below are defined so that the class links. With empty bodies
// they neither change a row nor stop an operation.
void TFormItemTree::SetupGrid() {}
void TFormItemTree::CDS_PDITEMBeforeInsert() {}
void TFormItemTree::CDS_PDITEMNewRecord() {}
void TFormItemTree::CDS_PDITEMBeforeEdit() {}
void TFormItemTree::CDS_PDITEMBeforePost() {}
void TFormItemTree::CDS_PDITEMAfterPost() {}
void TFormItemTree::CDS_PDITEMBeforeDelete() {}
void TFormItemTree::CDS_PDITEMAfterDelete() {}
void TFormItemTree::CDS_PDITEMAfterCancel() {}
void TFormItemTree::CDS_PDITEMAfterOpen() {}
void TFormItemTree::CDS_PDITEMAfterClose() {}
void TFormItemTree::N1Click() {}
void TFormItemTree::N2Click() {}
void TFormItemTree::FillHeader() {}
void TFormItemTree::SpeedButton1Click() {}
void TFormItemTree::bsSkinDBGrid1CellClick() {}
// The column argument is left unnamed because the body does not use it.
void TFormItemTree::bsSkinDBGrid1TitleClick(int) {}
