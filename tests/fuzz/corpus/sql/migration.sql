Create Table Orders (`OrderID` Text ,`ShipName` Text ,`Freight` Text)
insert into Orders values ('10248','Vins et alcools Chevalier','32.38');
insert into Orders values ('10249','Toms Spezialitäten','11.61');
insert into Orders values ('10250','Hanari''s Carnes','');
select * from Orders
SELECT COUNT(*) FROM Orders
select ShipName from [Orders$]
SELECT shipname FROM orders WHERE orderid = '10249'
Create Table Orders (`OrderID` Text)
create table ORDERS (x text)
